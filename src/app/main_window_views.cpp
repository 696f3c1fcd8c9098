// The main window's file list, selection, preview, trees, and what the host forwards.
#include "app/main_window.h"

#include <algorithm>
#include <climits>

#include <QAction>
#include <QBuffer>
#include <QFontDatabase>
#include <QPainter>
#include <QPdfDocument>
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
#include <QTextBlock>
#include <QTextCursor>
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
#include "app/ui_text.h"
#include "commands/memory_recovery.h"
#include "commands/preview_content.h"
#include "commands/same_volume.h"
#include "commands/scan_command.h"
#include "commands/undelete_command.h"
#include "commands/wipe_command.h"
#include "core/services.h"
#include "lang/language_table.h"
#include "lang/version_info.h"
#include "views/folder_filter.h"
#include "views/folder_tree.h"
#include "views/list_selection.h"
#include "views/result_sort.h"
#include "views/text_compare.h"
#include "views/type_catalogue.h"
#include "views/view_filter.h"

namespace tallowin {
namespace {

// Shows the findings in the list, sorts and filters them, previews the selected one and carries
// out what the host sends to the log, the progress bar and the status cells. A selected row goes
// through preview_file, which recovers its content into memory and fills the picture or the text
// pane; preview_mode_ says whether the log or the preview is in front. Nodes of both trees become
// a filter through set_folder_filter, but not while a command runs. The state of the views sits in
// workspace_.views, the findings in session_.
QString qs(const std::string& text) { return QString::fromStdString(text); }

QString status_header_html(const QString& status, const QString& preview, bool preview_mode) {
    // The colour is the strip's own (the palette's selection text).
    const QString font = "<font face=\"Tahoma\">";
    // The gap and the leading spaces place the word "Preview". eventFilter splits the strip at a
    // fixed x, so a change of font or gap has to keep the word right of it. Ordinary spaces would
    // collapse in HTML.
    const QString gap = QString("&nbsp;").repeated(19);
    const QString left = preview_mode ? font + status + "</font>" : font + "<b>" + status + "</b></font>";
    const QString right = preview_mode ? font + "<b>" + preview + "</b></font>" : font + preview + "</font>";
    // Left-to-right marks before each part: in Hebrew and Arabic the strip
    // would otherwise run from the right, and a click left of "Preview" must
    // still mean "Status".
    const QChar left_to_right(0x200E);
    return left_to_right + QString("&nbsp;&nbsp;&nbsp;&nbsp;") + left + left_to_right + gap + right;
}

}  // namespace

// ---- file list, selection and preview ----

void MainWindow::list_cell_clicked(int row, int column, bool shift) { click_list_cell(session_, row, column, shift); }

// Leaves the pane as it is when the selection is empty or the row has no finding. preview_mode_ is
// set before update_status_header, which reads it to choose the bold word.
void MainWindow::on_row_selected() {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    if (const FileInfo* file = file_model_->file_at(rows.first().row())) {
        preview_mode_ = true;
        bottom_->setCurrentIndex(1);
        update_status_header();
        preview_file(*file);
    }
}

// Drops the preview as well as hiding it: with preview_image_ null, a later resize finds nothing
// to draw in show_preview_image.
void MainWindow::show_status_mode() {
    preview_mode_ = false;
    bottom_->setCurrentIndex(0);
    preview_text_->clear();
    preview_text_->hide();
    preview_image_ = QImage();
    preview_picture_->clear();
    preview_body_->clear();
    preview_body_->hide();
    update_status_header();
}

void MainWindow::show_preview_mode() {
    const QModelIndexList rows = list_->selectionModel() ? list_->selectionModel()->selectedRows() : QModelIndexList();
    const FileInfo* file = rows.isEmpty() ? nullptr : file_model_->file_at(rows.first().row());
    if (!file) {
        out_text(session_, text(session_, Text::no_files_to_preview), MessageKind::information, true);
        return;
    }
    preview_mode_ = true;
    bottom_->setCurrentIndex(1);
    update_status_header();
    preview_file(*file);
}

namespace {

// The format is found from the bytes. On failure the image stays null, which preview_file takes as
// the sign to show the bytes instead.
QImage decode_picture(std::span<const std::byte> bytes) {
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return image;
}

// The first page of a PDF, drawn to fit `room`.
QImage first_pdf_page(std::span<const std::byte> bytes, QSize room) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) return {};
    const QSizeF points = document.pagePointSize(0);
    if (points.isEmpty()) return {};
    const QSize bound = room.isValid() && room.width() > 50 && room.height() > 50 ? room : QSize(600, 800);
    // The page keeps its proportions: an A4 page of 595 by 842 points in a room of 400 by 400
    // becomes 283 by 400. A very long, thin page could round to a width of zero, so the render
    // below asks for at least 1 by 1.
    const QSize size = points.scaled(QSizeF(bound), Qt::KeepAspectRatio).toSize();
    // The page on white paper: a transparent page would show black text on
    // a dark palette's background.
    const QImage drawn = document.render(0, size.expandedTo(QSize(1, 1)));
    QImage paper(drawn.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    // The temporary painter ends with this statement, so nothing is painting on the paper when it
    // is returned.
    QPainter(&paper).drawImage(0, 0, drawn);
    return paper;
}

}  // namespace

// Clears the panes first, so an early return leaves no trace of the last file. Then it recovers
// the content, lets make_preview choose the kind and fills either the picture or the text pane,
// with the notices in a label of their own. A picture or PDF that does not decode falls back to
// its bytes in hex.
void MainWindow::preview_file(const FileInfo& file) {
    preview_text_->clear();
    preview_text_->hide();
    preview_body_->clear();
    preview_body_->hide();
    preview_image_ = QImage();
    preview_picture_->clear();
    preview_picture_->show();
    // Tested before the recovery, so a large finding is not read into memory just to be turned
    // away.
    if (file.size > kPreviewSizeLimit) {
        show_preview_notice(window_tr(WindowText::preview_too_large));
        return;
    }
    // The content recovered into memory; none (an empty or unreadable
    // finding) keeps the plain notice.
    const auto bytes = file.size > 0 ? recover_to_memory(session_, file) : std::nullopt;
    if (!bytes || bytes->empty()) {
        show_preview_notice(tr_text(Text::preview_unavailable_type));
        return;
    }
    const PreviewContent content = make_preview(file.name.view(), *bytes);
    QStringList notices;
    // The clusters of an overwritten finding hold whatever was written last.
    if (file.status == status::kOverwritten) notices << window_tr(WindowText::preview_overwritten);
    const auto show_text = [&](const std::string& text, bool fixed) {
        preview_picture_->hide();
        QFont font = fixed ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
        preview_body_->setFont(font);
        preview_body_->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        preview_body_->show();
    };
    switch (content.kind) {
        case PreviewKind::picture:
            preview_image_ = decode_picture(content.bytes);
            break;
        case PreviewKind::pdf:
            preview_image_ = first_pdf_page(content.bytes, preview_picture_->size());
            break;
        case PreviewKind::text:
            show_text(content.text, false);
            break;
        case PreviewKind::hex:
            show_text(content.text, true);
            break;
        case PreviewKind::none:
            break;
    }
    if ((content.kind == PreviewKind::picture || content.kind == PreviewKind::pdf) && preview_image_.isNull()) {
        // No reader decodes it: its bytes, for an investigator.
        notices << window_tr(WindowText::preview_unreadable);
        show_text(content.fallback_hex, true);
    }
    if (!notices.isEmpty()) show_preview_notice(notices.join("\n"));
    if (!preview_image_.isNull()) show_preview_image();
}

void MainWindow::show_preview_notice(const QString& notice) {
    // Escaped before the line breaks go in; the other way round the break tags would show as text.
    preview_text_->setText("<p align=\"center\">" + notice.toHtmlEscaped().replace("\n", "<br>") + "</p>");
    preview_text_->show();
}

void MainWindow::show_preview_image() {
    if (preview_image_.isNull()) return;
    // Shrinks but does not enlarge: 4000 by 2000 in a pane of 800 by 500 is drawn at 800 by 400,
    // while 200 by 100 keeps its size. Scaling starts from the full image each time, so repeated
    // resizing loses no quality. A pane without a size yet gets the image unscaled.
    const QSize room = preview_picture_->size().boundedTo(preview_image_.size());
    preview_picture_->setPixmap(QPixmap::fromImage(
        preview_image_.scaled(room.isValid() && !room.isEmpty() ? room : preview_image_.size(), Qt::KeepAspectRatio,
                              Qt::SmoothTransformation)));
}

void MainWindow::update_status_header() {
    status_header_->setText(status_header_html(tr_text(Text::status_tab), tr_text(Text::preview_tab), preview_mode_));
}

// isHidden tells whether the label itself was hidden, so the answer holds even before the window
// is on the screen; isVisible would say false then.
bool MainWindow::total_visible() const { return !total_label_->isHidden(); }
QString MainWindow::total_text() const { return total_label_->text(); }

// Clicks on one column header go normal, reversed, normal; another column or a choice in the sort
// box starts unreversed. An empty list leaves the key as it was.
void MainWindow::sort_by(int key, bool from_header) {
    if (file_model_->rowCount() == 0) return;
    // A second click on the same column header reverses its order.
    sort_reversed_ = from_header && key == sort_key_ && key != kSortNone ? !sort_reversed_ : false;
    // Stored after the comparison above, which needs the previous key.
    sort_key_ = key;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    sort_view(session_, workspace_.views, key, sort_reversed_);
    QGuiApplication::restoreOverrideCursor();
    if (from_header) {
        // Unblocked, the box would report the new index as a choice of its own, and a sort that
        // does not come from the header drops the reversal. The index equals the key, so the
        // entries must keep the order of the keys.
        const QSignalBlocker quiet(sort_combo_);
        sort_combo_->setCurrentIndex(key);
    }
    show_sort_indicator();
}

void MainWindow::show_sort_indicator() {
    QHeaderView* header = list_->horizontalHeader();
    if (sort_key_ <= kSortNone || sort_key_ >= kSortKeyCount) {
        header->setSortIndicatorShown(false);
        return;
    }
    // Names and paths run A to Z, the other keys largest or newest first.
    const bool ascending = (sort_key_ == kSortFilename || sort_key_ == kSortPath) != sort_reversed_;
    // For a file name the test gives true != false, so ascending, and descending once reversed; a
    // key other than name or path starts descending and turns ascending.
    header->setSortIndicatorShown(true);
    // Key 1 belongs to column 0, so keys and columns have to keep the same order.
    header->setSortIndicator(sort_key_ - 1, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void MainWindow::forget_sort() {
    sort_key_ = kSortNone;
    sort_reversed_ = false;
    show_sort_indicator();
}

// ---- trees and panels ----

void MainWindow::set_result_panels_visible(bool visible) {
    // Adding and removing pages can change the tool box's current page; the flag makes
    // on_panel_changed ignore that, so the filter is not reset by it.
    updating_panels_ = true;
    if (visible) {
        if (nav_->indexOf(types_page_) < 0) nav_->addItem(types_page_, tr_text(Text::types_panel));
        if (nav_->indexOf(folders_page_) < 0) nav_->addItem(folders_page_, tr_text(Text::folders_panel));
    } else {
        for (QWidget* page : {types_page_, folders_page_}) {
            const int at = nav_->indexOf(page);
            if (at >= 0) {
                nav_->removeItem(at);
                // removeItem does not delete the page. It is given to the window and hidden, so it
                // stays alive outside the tool box and can be added again when there are results.
                page->setParent(this);
                page->hide();
            }
        }
    }
    updating_panels_ = false;
}

// A change of panel goes back to all findings, and the folder tree is put on its root to match.
// The selection model is blocked because the filter is already set and moving the current node
// would set it a second time.
void MainWindow::on_panel_changed(int) {
    if (updating_panels_ || workspace_.running != RunningCommand::none || session_.FoundCount <= 0) return;
    set_folder_filter(session_, workspace_.views, kAllFindings);
    const QModelIndex root = folder_model_->index_of(workspace_.views.folder_tree.root());
    const QSignalBlocker quiet(folder_view_->selectionModel());
    folder_view_->setCurrentIndex(root);
}

void MainWindow::on_folder_node(const QModelIndex& index) {
    if (workspace_.running != RunningCommand::none || session_.FoundCount <= 0) return;
    const int32_t node = folder_model_->node_of(index);
    set_folder_filter(session_, workspace_.views, folder_node_selection(workspace_.views.folder_tree, node));
}

void MainWindow::on_type_node(const QModelIndex& index) {
    if (workspace_.running != RunningCommand::none || session_.FoundCount <= 0) return;
    const int32_t node = types_model_->node_of(index);
    set_folder_filter(session_, workspace_.views, type_node_selection(workspace_.views.types_tree, node));
}

// A model reset makes the view forget which nodes are open, so the expanded flags of the core tree
// are applied again after it.
void MainWindow::expand_tree(QTreeView* view, CoreTreeModel& model, const TreeModel& tree) {
    for (int32_t node = 0; node < tree.size(); ++node)
        if (tree.node(node).expanded) view->expand(model.index_of(node));
}

void MainWindow::folder_tree_changed() {
    folder_model_->reset();
    expand_tree(folder_view_, *folder_model_, workspace_.views.folder_tree);
}

void MainWindow::types_tree_changed() {
    types_model_->reset();
    expand_tree(types_view_, *types_model_, workspace_.views.types_tree);
}

// ---- what the host forwards ----

void MainWindow::append_log(const QString& line) {
    log_->appendPlainText(line);
    // A line written in a right-to-left language reads from the right, its
    // final mark at its left end; every other line from the left (a new
    // line would otherwise take the format of the one before it).
    QTextCursor cursor(log_->document()->lastBlock());
    QTextBlockFormat format = cursor.blockFormat();
    format.setLayoutDirection(right_to_left(session_.LanguageBase) ? Qt::RightToLeft : Qt::LeftToRight);
    cursor.setBlockFormat(format);
}

void MainWindow::set_progress(int64_t position, int64_t maximum) {
    // A wipe counts files, an undelete percent; both fit the bar's int range once scaled.
    int64_t scale = 1;
    while (maximum / scale > INT_MAX) scale *= 2;
    // A maximum of 5,000,000,000 raises scale to 4 and gives 1,250,000,000; a position of
    // 2,500,000,000 becomes 625,000,000, still half. The maximum is kept at 1 or more, since a bar
    // from 0 to 0 shows a busy indicator.
    progress_->setMaximum(static_cast<int>(std::max<int64_t>(maximum / scale, 1)));
    progress_->setValue(static_cast<int>(std::clamp<int64_t>(position / scale, 0, progress_->maximum())));
}

void MainWindow::set_progress_text(const QString& text) {
    progress_->setFormat(text.isEmpty() ? QStringLiteral("%p%") : text);
}

void MainWindow::set_file_counter(const QString& text) {
    files_panel_->setText(text);
    fit_to_text(files_panel_, kFilesWidth);
    keep_status_cells_apart();
}

void MainWindow::fit_to_text(QWidget* cell, int width) {
    // A push button's size hint has a style minimum far above the Stop
    // cell's width, so a button is measured by its caption alone.
    const auto* button = qobject_cast<QAbstractButton*>(cell);
    // The given width is a floor: with 75, a caption 90 pixels wide makes the button 102, while a
    // caption of 40 leaves it at 75.
    const int needed = button ? button->fontMetrics().horizontalAdvance(button->text()) + 12 : cell->sizeHint().width();
    cell->setFixedWidth(std::max(width, needed));
}

void MainWindow::list_rows_changed(int rows) {
    file_model_->reset_rows(rows);
    fit_columns_to_contents();
    filter_panel_->setText(qs(filter_status_text(session_, workspace_.views.ViewFilter)));
    fit_to_text(filter_panel_, kFilterWidth);
    keep_status_cells_apart();
}

void MainWindow::list_refresh() {
    file_model_->refresh();
    update_batch_buttons();
}

void MainWindow::show_total(const QString& html) {
    total_label_->setText(html);
    total_label_->show();
    update_batch_buttons();
}

void MainWindow::hide_total() {
    total_label_->hide();
    update_batch_buttons();
}

void MainWindow::set_target_folder(const QString& folder) { target_edit_->setText(folder); }

// Looks beside the program first, then in the share folder next to the program's own, and falls
// back to the help page's address if neither file is there.
void MainWindow::open_help() {
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir + "/" + links::kHelpFileName, dir + "/../share/tallowin/" + links::kHelpFileName}) {
        if (QFileInfo::exists(candidate)) {
            open_address(QUrl::fromLocalFile(QFileInfo(candidate).absoluteFilePath()));
            return;
        }
    }
    open_address(QUrl(links::kHelpPage));
}

// open_url, when set, takes the place of the desktop service, and its result decides in the same
// way whether the address is shown to the user.
void MainWindow::open_address(const QUrl& address) {
    const bool opened = open_url ? open_url(address) : QDesktopServices::openUrl(address);
    if (opened) return;
    // No browser or file manager took it: the user can still copy it.
    const QString shown = address.isLocalFile() ? address.toLocalFile() : address.toString();
    if (host_.show_box) host_.show_box(window_tr(WindowText::open_failed).arg(shown), MessageKind::information);
}

}  // namespace tallowin
