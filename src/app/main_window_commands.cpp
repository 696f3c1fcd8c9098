// The main window's start-up, administrator mode, commands and drive list.
#include "app/main_window.h"

#include "disk/image_file.h"

#include <algorithm>
#include <climits>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/app_links.h"
#include "app/core_tree_model.h"
#include "app/file_list_model.h"
#include "commands/memory_recovery.h"
#include "commands/same_volume.h"
#include "commands/scan_command.h"
#include "commands/undelete_command.h"
#include "commands/wipe_command.h"
#include "core/services.h"
#include "lang/language_table.h"
#include "lang/version_info.h"
#include "lang/window_text.h"
#include "views/folder_filter.h"
#include "views/folder_tree.h"
#include "views/list_selection.h"
#include "views/text_compare.h"
#include "views/type_catalogue.h"
#include "views/view_filter.h"

namespace tallowin {
namespace {

// Handles the main window from first activation to close, the switch into administrator mode, the
// scan, undelete and wipe commands and the drive list. The start methods prepare their command
// while workspace_.running is none, then hand the shared workspace to its run function and finish
// in after_command. window_state sets the controls for the start and the end of a run, and
// update_batch_buttons follows the number of checked findings. In the drive tree, child i of the
// root stands for session_.DriveList[i].
QString qs(const std::string& text) { return QString::fromStdString(text); }

// The position of the header strip's "Preview" word: clicks left of it
// return to the log.
constexpr int kPreviewWordX = 80;

}  // namespace

// ---- start-up and administrator mode ----

void MainWindow::first_activation() {
    if (activated_) return;
    activated_ = true;
    documents_ = documents_folder();
    if (settings_.exists()) {
        // A base that names no language of the table falls back to English.
        set_language(find_language(settings_.language()) ? settings_.language() : kEnglishBase);
        set_target_folder(settings_.path(documents_));
        if (settings_.keep_structure()) keep_folder_->setChecked(true);
        // The stored mode is entered by flipping the current one, so this relies on the window not
        // being in administrator mode yet.
        if (settings_.admin_mode()) toggle_admin_mode();
    } else {
        // The base is assigned directly and not through set_language, which would also write the
        // language to the settings.
        session_.LanguageBase = 10000;
        retranslate();
        set_target_folder(documents_);
    }
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    const QString started = locale.toString(now.date(), QLocale::ShortFormat) + " " +
                            locale.toString(now.time(), QLocale::LongFormat);
    out_text(session_, text(session_, Text::application_started_at) + started.toStdString());
    log_rejected_images();
    // Said once, so a user without the rights learns why every scan of a device fails.
    if (drives_.devices_need_rights(session_))
        out_text(session_, window_text(session_.LanguageBase, WindowText::device_rights));
}

// Flips the mode that admin_mode() reports, read once before anything changes. The plain title is
// kept in saved_title_ while the suffix is shown, so leaving restores it without cutting the
// suffix off. The new mode is stored at the end.
void MainWindow::toggle_admin_mode() {
    const bool entering = !admin_mode();
    if (entering) {
        saved_title_ = windowTitle();
        setWindowTitle(saved_title_ + tr_text(Text::admin_mode_suffix));
    } else {
        setWindowTitle(saved_title_);
        saved_title_.clear();
    }
    for (QAction* action : admin_actions()) action->setVisible(entering);
    wipe_tool_action_->setVisible(entering);
    // The Clean Disk dialog is reached through administrator mode only.
    clean_tool_action_->setVisible(entering);
    settings_.write_admin_mode(entering);
}

bool MainWindow::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) first_activation();
    return QMainWindow::event(e);
}

void MainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // A display without a window manager may never activate the window.
    QTimer::singleShot(0, this, [this] { first_activation(); });
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (workspace_.running != RunningCommand::none) {
        // The command's loop is below us on the stack: stop it, close after.
        close_pending_ = true;
        stop();
        // Without ignore() the window would go away under the running command; after_command
        // repeats the close.
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    show_preview_image();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        auto* widget = qobject_cast<QWidget*>(watched);
        // The window test keeps the chord from acting on keys pressed in another window, such as a
        // dialog. Control is tested as one bit among others, so the chord also works with Shift
        // held.
        if (widget && widget->window() == this && (key->modifiers() & Qt::ControlModifier) &&
            key->key() == kAdminChordKey) {
            toggle_admin_mode();
            return true;
        }
        if (watched == list_ && key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            toggle_focused_row(session_, list_->currentIndex().isValid() ? list_->currentIndex().row() : -1);
            return true;
        }
    }
    if (watched == list_->viewport() && e->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(e);
        if (mouse->button() == Qt::LeftButton) {
            // The press is not swallowed after the cell is handled: it goes on to the view, which
            // still needs it to move the current row and the selection.
            const QModelIndex index = list_->indexAt(mouse->position().toPoint());
            if (index.isValid())
                list_cell_clicked(index.row(), index.column(), mouse->modifiers() & Qt::ShiftModifier);
        }
    }
    if (watched == list_ && e->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        // Opening a popup or switching to another window takes the focus too, but the user is not
        // done with the list then; without these exceptions a context menu would find the
        // selection gone.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            show_status_mode();
            list_->clearSelection();
        }
    }
    if (watched == status_header_ && e->type() == QEvent::MouseButtonPress && status_header_->isEnabled()) {
        if (static_cast<QMouseEvent*>(e)->position().x() < kPreviewWordX)
            show_status_mode();
        else
            show_preview_mode();
        return true;
    }
    if (e->type() == QEvent::FocusIn) {
        // The filter is applied again on focus, since going from one tree back to the other need
        // not change the current node, yet the list must follow the tree in use.
        if (watched == folder_view_) on_folder_node(folder_view_->currentIndex());
        if (watched == types_view_) on_type_node(types_view_->currentIndex());
    }
    return QMainWindow::eventFilter(watched, e);
}

// ---- commands ----

void MainWindow::read_deep_scan_options() {
    Session::DeepScanOptions& deep = session_.deep_scan;
    deep = {};
    deep.enabled = deep_scan_box_->isChecked();
    const QList<QAction*> types = carve_menu_->actions();
    for (QAction* type : types)
        if (type->isChecked()) deep.carve_types.push_back(type->text().toStdString());
    // Every type checked is the carver's default; none checked, no carving.
    if (deep.carve_types.size() == static_cast<std::size_t>(types.size())) deep.carve_types.clear();
    else if (deep.carve_types.empty()) deep.carve = false;
}

void MainWindow::start_scan() {
    if (workspace_.running == RunningCommand::none) {
        show_status_mode();
        read_deep_scan_options();
    }
    run_scan_command(workspace_);
    after_command();
}

// Takes the target and the folder choice from the controls, then asks up to two questions; a No to
// either returns before the run starts. While a command runs the block is skipped, so a press that
// means stop asks nothing and leaves the running settings alone.
void MainWindow::start_undelete() {
    if (workspace_.running == RunningCommand::none) {
        session_.target_folder = target_edit_->text().toStdString();
        workspace_.keep_structure = keep_folder_->isChecked();
        // The run takes every checked finding, also those the list hides.
        const CheckedCount count = count_checked_findings(session_);
        if (count.hidden > 0) {
            const QString question = window_tr(WindowText::undelete_hidden_question)
                                         .arg(QString::number(count.checked), QString::number(count.hidden));
            if (!host_.ask || !host_.ask(question)) return;
        }
        if (!confirm_same_volume()) return;
    }
    run_undelete_command(workspace_);
    after_command();
}

// Refuses in the log, without a question, where wipe_risk names a source or a checked image is not
// raw. Otherwise a note on hidden findings is left in the workspace during the run and cleared
// afterwards, so that a later wipe does not carry the numbers of this one.
void MainWindow::start_wipe() {
    workspace_.question_note.clear();
    if (workspace_.running == RunningCommand::none) {
        // The guard the command line passes too: never under a mounted file system.
        if (const auto risk = wipe_risk(checked_sources(session_))) {
            const QString refusal = window_tr(WindowText::wipe_mounted).arg(qs(risk->source), qs(risk->mount_point));
            out_text(session_, " " + refusal.toStdString(), MessageKind::error, true);
            return;
        }
        // Evidence and a virtual machine's disk are opened read-only: said
        // before the question, not as one failure per file afterwards.
        for (const std::string& source : checked_sources(session_))
            if (const ImageFormat format = detect_image_format(source); format != ImageFormat::raw) {
                // One such source ends the whole attempt: with a raw disk and a read-only image
                // both checked, the disk is not wiped either.
                const QString refusal =
                    window_tr(WindowText::wipe_read_only_image).arg(qs(source), QString::fromUtf8(image_format_name(format)));
                out_text(session_, refusal.toStdString(), MessageKind::error, true);
                return;
            }
        const CheckedCount count = count_checked_findings(session_);
        if (count.hidden > 0)
            workspace_.question_note = window_tr(WindowText::checked_hidden_note)
                                           .arg(QString::number(count.checked), QString::number(count.hidden))
                                           .toStdString();
    }
    run_wipe_command(workspace_);
    workspace_.question_note.clear();
    after_command();
}

// Called from the list and total updates as well, so it can come in the middle of a run. It must
// not touch the buttons then: window_state has set them, and the running command's own button has
// to stay enabled as its Stop.
void MainWindow::update_batch_buttons() {
    if (workspace_.running != RunningCommand::none) return;
    // Nothing to act on while nothing is checked.
    const bool any = count_checked_findings(session_).checked > 0;
    undelete_button_->setEnabled(any);
    wipe_button_->setEnabled(any);
    undelete_selected_->setEnabled(any);
    wipe_selected_->setEnabled(any);
}

void MainWindow::stop() { host_.request_stop(); }

// Does the close that closeEvent put off. The running test matters because a start method can be
// entered and left while the command is still below it on the stack. The timer lets the current
// call unwind before the window closes.
void MainWindow::after_command() {
    if (close_pending_ && workspace_.running == RunningCommand::none) {
        close_pending_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

bool MainWindow::confirm_same_volume() {
    // The guard the command line passes too; here a Yes stands for its
    // --allow-same-volume. Devices and images (through their loop device or
    // FUSE mount) alike.
    const auto risk = recovery_risk(session_.target_folder, checked_sources(session_));
    if (!risk) return true;
    const QString question = window_tr(WindowText::same_volume_question).arg(target_edit_->text(), qs(risk->source));
    // As with the hidden findings, a missing ask hook counts as No, and the undelete is not
    // started.
    return host_.ask && host_.ask(question);
}

void MainWindow::window_state(bool running, RunningCommand command, bool files_found) {
    lang_strip_->setEnabled(!running);
    drives_page_->setEnabled(!running);
    list_->setEnabled(!running);
    stop_button_->setEnabled(running);
    sort_combo_->setEnabled(!running && (command != RunningCommand::scan || files_found || session_.FoundCount > 0));
    target_edit_->setEnabled(!running);
    browse_button_->setEnabled(!running);
    clean_button_->setEnabled(!running);
    if (command == RunningCommand::scan) {
        status_header_->setEnabled(!running);
        deep_scan_box_->setEnabled(!running);
        carve_button_->setEnabled(!running && deep_scan_box_->isChecked() && !carve_menu_->actions().isEmpty());
        if (!running) set_progress_text({});
        if (running) {
            show_status_mode();
            set_result_panels_visible(false);
            list_rows_changed(0);
            undelete_button_->setEnabled(false);
            wipe_button_->setEnabled(false);
            undelete_selected_->setEnabled(false);
            wipe_selected_->setEnabled(false);
            start_button_->setText(tr_text(Text::stop_scan));
        } else {
            start_button_->setText(tr_text(Text::start_scan));
            update_batch_buttons();
            sort_combo_->setEnabled(files_found);
            if (files_found) set_result_panels_visible(true);
            const QSignalBlocker quiet(sort_combo_);
            sort_combo_->setCurrentIndex(0);
            forget_sort();
        }
        return;
    }
    start_button_->setEnabled(!running);
    const bool undelete = command == RunningCommand::undelete;
    QToolButton* own = undelete ? undelete_button_ : wipe_button_;
    QToolButton* other = undelete ? wipe_button_ : undelete_button_;
    other->setEnabled(!running);
    own->setEnabled(true);
    own->setText(tr_text(undelete ? (running ? Text::stop_undelete : Text::start_undelete)
                                  : (running ? Text::stop_wipe : Text::start_wipe)));
    if (!running) {
        (undelete ? undelete_selected_ : wipe_selected_)->setText(
            tr_text(undelete ? Text::undelete_selected_button : Text::wipe_selected_button));
        update_batch_buttons();
    }
}

// ---- drive list ----

QString MainWindow::drive_display_text(const DriveInfo& drive) const {
    const DriveOrigin* origin = drives_.origin(drive.letter);
    // A device UDisks2 describes carries its size in that description.
    if (origin && origin->udisks) {
        const QString letter = QString(QChar(drive.letter)).toUpper();
        return letter + ":\\  " + qs(origin->name) + "  " + qs(udisks_drive_text(*origin->udisks, session_.LanguageBase));
    }
    QString node = qs(drive_node_text(drive));
    if (origin) node += "  " + qs(origin->name);
    return node;
}

QString MainWindow::drive_hint(const DriveInfo& drive) const {
    const DriveOrigin* origin = drives_.origin(drive.letter);
    if (!origin) return {};
    QString hint = window_tr(origin->image ? WindowText::drive_image_hint : WindowText::drive_device_hint).arg(qs(origin->path));
    if (origin->udisks && !origin->udisks->backing_file.empty()) hint += "\n" + qs(origin->udisks->backing_file);
    return hint;
}

void MainWindow::draw_drives() {
    drive_tree_->clear();
    auto* root = new QTreeWidgetItem(drive_tree_, {tr_text(Text::my_computer)});
    root->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
    drives_.get_drives(session_);
    for (const DriveInfo& drive : session_.DriveList) {
        auto* item = new QTreeWidgetItem(root, {drive_display_text(drive)});
        item->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(0, drive.checked ? Qt::Checked : Qt::Unchecked);
        item->setToolTip(0, drive_display_text(drive) + "\n" + drive_hint(drive));
    }
    drive_tree_->expandAll();
    drives_section_->setTitle(tr_text(Text::fast_search) + " (" + QString::number(session_.DriveList.size()) + ")");
    // The left panel wide enough for every drive's whole text (within reason:
    // a longer one scrolls, and its tooltip holds it whole).
    int widest = 0;
    for (int i = 0; i < root->childCount(); ++i)
        widest = std::max(widest, drive_tree_->fontMetrics().horizontalAdvance(root->child(i)->text(0)));
    const int check_and_icon = style()->pixelMetric(QStyle::PM_IndicatorWidth) + drive_tree_->iconSize().width() + 16;
    const int tree_needs = widest + check_and_icon + drive_tree_->indentation() * 2 + 8;
    // Besides the tree: the Refresh button and the margins of the section,
    // the page and the navigation area.
    const int panel_needs = std::clamp(tree_needs + refresh_button_->width() + 110, 240, 560);
    left_panel_->setMinimumWidth(panel_needs);
    if (auto* splitter = qobject_cast<QSplitter*>(left_panel_->parentWidget())) {
        const QList<int> sizes = splitter->sizes();
        const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
        if (total > 2 * panel_needs && sizes[0] < panel_needs) splitter->setSizes({panel_needs, total - panel_needs});
    }
    // Before the first activation the log is not there yet: it says them then.
    if (activated_) log_rejected_images();
}

void MainWindow::log_rejected_images() {
    for (const RejectedImage& image : drives_.take_rejected())
        out_text(session_, window_tr(WindowText::drive_not_listed).arg(qs(image.path), qs(image.reason)).toStdString());
}

// Redraws the list with the image in it, then checks that image and restores the earlier checks.
// These are remembered by drive letter, since draw_drives asks for the drives again and positions
// can shift.
void MainWindow::add_image(const QString& path) {
    std::vector<char> checked;
    for (const DriveInfo& drive : session_.DriveList)
        if (drive.checked) checked.push_back(drive.letter);
    drives_.add_image(QFileInfo(path).absoluteFilePath().toStdString());
    draw_drives();
    QTreeWidgetItem* root = drive_tree_->topLevelItem(0);
    for (std::size_t i = 0; i < session_.DriveList.size(); ++i) {
        DriveInfo& drive = session_.DriveList[i];
        const DriveOrigin* origin = drives_.origin(drive.letter);
        const bool added = origin && origin->image && origin->path == QFileInfo(path).absoluteFilePath().toStdString();
        drive.checked = added || std::find(checked.begin(), checked.end(), drive.letter) != checked.end();
        root->child(static_cast<int>(i))->setCheckState(0, drive.checked ? Qt::Checked : Qt::Unchecked);
    }
}

void MainWindow::on_drive_clicked() {
    QTreeWidgetItem* item = drive_tree_->currentItem();
    if (!item || !item->parent()) return;
    const int i = item->parent()->indexOfChild(item);
    if (i < 0 || i >= static_cast<int>(session_.DriveList.size())) return;
    DriveInfo& drive = session_.DriveList[static_cast<std::size_t>(i)];
    drive.checked = item->checkState(0) != Qt::Checked;
    item->setCheckState(0, drive.checked ? Qt::Checked : Qt::Unchecked);
}

void MainWindow::set_all_drives(int how) {
    QTreeWidgetItem* root = drive_tree_->topLevelItem(0);
    for (std::size_t i = 0; i < session_.DriveList.size(); ++i) {
        DriveInfo& drive = session_.DriveList[i];
        // A negative value inverts, 1 checks and any other value clears: two drives that are on
        // and off become off and on for -1, both on for 1 and both off for 0.
        drive.checked = how < 0 ? !drive.checked : how == 1;
        if (root && static_cast<int>(i) < root->childCount())
            root->child(static_cast<int>(i))->setCheckState(0, drive.checked ? Qt::Checked : Qt::Unchecked);
    }
}

}  // namespace tallowin
