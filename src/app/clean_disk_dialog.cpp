/*
 * Builds the disk cleaning window and passes what the user does in it to the controller, which
 * holds the options and the chosen drive. Log lines, progress and the running state come back
 * through the host, which calls append_log, set_progress_percent and set_running. A run is started
 * from the click handler and stays on the stack while its event pump delivers further clicks. For
 * that reason activate() and reject() ask the controller whether it is running before they reset
 * or close anything.
 */
#include "app/clean_disk_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/services.h"
#include "lang/version_info.h"

namespace tallowin {
namespace {

// A failed version lookup is caught here, so the window title always gets a name.
QString product_name() {
    try {
        TVersionInfo version;
        return QString::fromStdString(version.GetValue("ProductName"));
    } catch (const VersionInfoError&) {
        return QStringLiteral("Tallowin");
    }
}

// The designed client area; a language with longer captions widens it.
constexpr int kDesignWidth = 406;
constexpr int kDesignHeight = 233;
constexpr int kDriveBoxWidth = 249;
constexpr int kButtonWidth = 120;
constexpr int kPictureHeight = 65;
constexpr int kLogHeight = 84;

}  // namespace

// The host is declared before the controller and so exists when the controller takes a reference
// to it. The host's calls reach widgets that are created only in the body below, so it must not be
// used before they exist.
CleanDiskDialog::CleanDiskDialog(Session& session, QWidget* main_window)
    : QDialog(main_window, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      session_(session),
      host_(*this),
      controller_(session, host_) {
    setObjectName("T_cleanForm");
    setModal(true);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    drive_box_ = new QComboBox(this);
    drive_box_->setObjectName("CleanDriveALComboBox");
    drive_box_->setEditable(false);
    drive_box_->setMinimumWidth(kDriveBoxWidth);
    entries_ = new QCheckBox(this);
    entries_->setObjectName("DirectoryEntriesHTMLCheckBox");
    tips_ = new QCheckBox(this);
    tips_->setObjectName("ClusterTipsHTMLCheckBox");
    free_space_ = new QCheckBox(this);
    free_space_->setObjectName("FreeSpaceHTMLCheckBox");

    clean_button_ = new QToolButton(this);
    clean_button_->setObjectName("CleanAdvToolButton");
    clean_button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    clean_button_->setMinimumWidth(kButtonWidth);
    clean_button_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont bold = clean_button_->font();
    bold.setBold(true);
    clean_button_->setFont(bold);

    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setFixedHeight(kPictureHeight);
    const QIcon icon(QStringLiteral(":/tallowin/tallowin-48.png"));
    picture_->setPixmap((icon.isNull() ? style()->standardIcon(QStyle::SP_DriveHDIcon) : icon).pixmap(48, 48));

    log_ = new QPlainTextEdit(this);
    log_->setObjectName("AdvMemo");
    log_->setReadOnly(true);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setMinimumHeight(kLogHeight);

    auto* status = new QStatusBar(this);
    status->setObjectName("MainStatusBar");
    status->setSizeGripEnabled(false);
    progress_ = new QProgressBar(status);
    // The range matches the whole percentages that the host computes: position 50 of a maximum of
    // 200 arrives as 25.
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setAlignment(Qt::AlignCenter);
    progress_->setFormat("%p%");
    stop_button_ = new QPushButton(status);
    stop_button_->setObjectName("StopButton");
    stop_button_->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    stop_button_->setFlat(true);
    stop_button_->setEnabled(false);
    status->addWidget(progress_, 1);
    status->addPermanentWidget(stop_button_);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(16, 14, 12, 6);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(1);
    grid->addWidget(drive_box_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    // The picture spans the first three rows of the right column, which leaves row 4 there for the
    // clean button, level with the last option.
    grid->addWidget(picture_, 0, 2, 3, 1);
    grid->setRowMinimumHeight(1, 12);
    grid->addWidget(entries_, 2, 0, 1, 2);
    grid->addWidget(tips_, 3, 0, 1, 2);
    grid->addWidget(free_space_, 4, 0, 1, 2);
    grid->addWidget(clean_button_, 4, 2);
    grid->setColumnStretch(1, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addLayout(grid);
    auto* log_row = new QHBoxLayout;
    log_row->setContentsMargins(16, 0, 12, 0);
    log_row->addWidget(log_);
    column->addLayout(log_row, 1);
    column->addWidget(status);
    // QComboBox emits activated only for a choice by the user, so refilling the box in activate()
    // does not count as choosing a drive.
    connect(drive_box_, &QComboBox::activated, this, &CleanDiskDialog::on_drive_chosen);
    // Unlike activated, toggled also fires when code changes the tick, which is why show_options()
    // blocks the boxes' signals.
    connect(entries_, &QCheckBox::toggled, this, [this](bool on) { controller_.options().directory_entries = on; });
    connect(tips_, &QCheckBox::toggled, this, [this](bool on) { controller_.options().cluster_tips = on; });
    connect(free_space_, &QCheckBox::toggled, this, [this](bool on) { controller_.options().free_space = on; });
    connect(clean_button_, &QToolButton::clicked, this, &CleanDiskDialog::on_clean_clicked);
    connect(stop_button_, &QPushButton::clicked, this, [this] { controller_.stop(); });
    // Comes last because it sets captions on the widgets and measures the finished layout.
    retranslate();
}

CleanDiskDialog::~CleanDiskDialog() = default;

QString CleanDiskDialog::tr_text(Text id) const { return QString::fromStdString(text(session_, id)); }

// Can be called during a run too: the clean button's caption follows the controller's state. Item
// 0 of the drive box is the prompt, the one line translated here; the others come from the
// controller.
void CleanDiskDialog::retranslate() {
    setWindowTitle(product_name() + tr_text(Text::clean_title_suffix));
    entries_->setText(tr_text(Text::clean_directory_entries));
    tips_->setText(tr_text(Text::clean_cluster_tips));
    free_space_->setText(tr_text(Text::clean_free_space));
    clean_button_->setText(tr_text(controller_.running() ? Text::stop_clean : Text::start_clean));
    stop_button_->setToolTip(tr_text(Text::stop_button));
    if (drive_box_->count() > 0) drive_box_->setItemText(0, tr_text(Text::select_drive_prompt));
    // A language with longer captions widens the dialog rather than cutting them.
    layout()->invalidate();
    // The layout is recomputed first so that its minimum reflects the new captions. The larger
    // value wins in each direction: a layout minimum of 450 by 220 gives a dialog of 450 by 233.
    // The resize then brings the dialog back to that minimum, whatever size it had.
    layout()->activate();
    setMinimumSize(QSize(kDesignWidth, kDesignHeight).expandedTo(layout()->totalMinimumSize()));
    resize(minimumSize());
}

void CleanDiskDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activate();
}

// Does nothing during a run, since clearing the log and refilling the drives would disturb the
// work in progress. Log and bar are reset before the controller is activated, so that anything it
// logs through the host is kept.
void CleanDiskDialog::activate() {
    if (controller_.running()) return;
    log_->clear();
    progress_->setValue(0);
    controller_.activate();
    // With the main window's corner at (100, 50) the dialog goes to (500, 170). Without a parent
    // it stays where it is.
    if (QWidget* main = parentWidget()) move(main->frameGeometry().topLeft() + QPoint(kOffsetX, kOffsetY));
    drive_box_->clear();
    // Box rows and controller lines share their numbering, which lets on_drive_chosen() hand the
    // row straight back as a line.
    for (const std::string& line : controller_.drive_lines()) drive_box_->addItem(QString::fromStdString(line));
    drive_box_->setCurrentIndex(controller_.chosen_line());
    show_options();
}

// Copies the controller's options into the boxes. The blockers last until the function returns and
// keep setChecked from echoing each value back into the options through toggled.
void CleanDiskDialog::show_options() {
    const CleanOptions options = controller_.options();
    const QSignalBlocker quiet_entries(entries_);
    const QSignalBlocker quiet_tips(tips_);
    const QSignalBlocker quiet_free(free_space_);
    entries_->setChecked(options.directory_entries);
    tips_->setChecked(options.cluster_tips);
    free_space_->setChecked(options.free_space);
    // The directory entries option is available only when the controller allows it, and never
    // during a run.
    entries_->setEnabled(!controller_.running() && controller_.directory_entries_enabled());
}

// The controller must take the line first, because show_options() then reads back the options and
// the availability that go with it.
void CleanDiskDialog::on_drive_chosen(int line) {
    controller_.choose_line(line);
    show_options();
}

void CleanDiskDialog::on_clean_clicked() {
    // While a run lasts this click arrives from its event pump and only
    // asks it to stop.
    controller_.click();
}

void CleanDiskDialog::append_log(const QString& line) { log_->appendPlainText(line); }

void CleanDiskDialog::set_progress_percent(int percent) { progress_->setValue(percent); }

// The clean button is left enabled because it doubles as the stop control during a run. Afterwards
// the entries box is not simply enabled again: the controller is asked whether it may be.
void CleanDiskDialog::set_running(bool running) {
    drive_box_->setEnabled(!running);
    tips_->setEnabled(!running);
    free_space_->setEnabled(!running);
    entries_->setEnabled(!running && controller_.directory_entries_enabled());
    stop_button_->setEnabled(running);
    clean_button_->setText(tr_text(running ? Text::stop_clean : Text::start_clean));
}

// Escape and the window's close box both end up here. Returning without calling the base class
// leaves the dialog visible, and QDialog then ignores the close event.
void CleanDiskDialog::reject() {
    // The run is below on the stack: closing now would pull the dialog from
    // under it. Ask it to stop; the dialog closes when asked again.
    if (controller_.running()) {
        controller_.stop();
        return;
    }
    QDialog::reject();
}

}  // namespace tallowin
