#include "app/main_window.h"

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
#include "views/folder_filter.h"
#include "views/folder_tree.h"
#include "views/list_selection.h"
#include "views/text_compare.h"
#include "views/type_catalogue.h"
#include "views/view_filter.h"

namespace tallowin {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The position of the header strip's "Preview" word: clicks left of it
// return to the log.
constexpr int kPreviewWordX = 80;

std::string version_value(const char* key, const char* fallback) {
    try {
        TVersionInfo version;
        return version.GetValue(key);
    } catch (const VersionInfoError&) {
        return fallback;
    }
}

std::vector<QIcon> folder_icons(QStyle* style) {
    return {style->standardIcon(QStyle::SP_ComputerIcon), style->standardIcon(QStyle::SP_DriveHDIcon),
            style->standardIcon(QStyle::SP_DirIcon), style->standardIcon(QStyle::SP_DirClosedIcon)};
}

std::vector<QIcon> type_icons(QStyle* style) {
    std::vector<QIcon> icons(kTypeCount + 1, style->standardIcon(QStyle::SP_FileIcon));
    icons[0] = style->standardIcon(QStyle::SP_ComputerIcon);
    return icons;
}

QLabel* link_label(const QString& text, const QString& url) {
    auto* label = new QLabel(QString("<a href=\"%1\">%2</a>").arg(url, text.toHtmlEscaped()));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    return label;
}

QString status_header_html(const QString& status, const QString& preview, bool preview_mode) {
    const QString font = "<font color=\"#FFFFFF\" face=\"Tahoma\">";
    const QString gap = QString("&nbsp;").repeated(19);
    const QString left = preview_mode ? font + status + "</font>" : font + "<b>" + status + "</b></font>";
    const QString right = preview_mode ? font + "<b>" + preview + "</b></font>" : font + preview + "</font>";
    return "&nbsp;&nbsp;&nbsp;&nbsp;" + left + gap + right;
}

}  // namespace

MainWindow::MainWindow(AppSettings& settings, Options options, QWidget* parent)
    : QMainWindow(parent),
      settings_(settings),
      options_(std::move(options)),
      host_(*this),
      session_(host_),
      workspace_(session_),
      drives_(options_.drives) {
    setObjectName("T_mainForm");
    // FormCreate: the engines' buffer sizes, the models, the drive list, an empty log.
    session_.SmallBufferSectors = 2;
    session_.BufferSectors = 64;
    file_model_ = std::make_unique<FileListModel>(session_, this);
    folder_model_ = std::make_unique<CoreTreeModel>(workspace_.views.folder_tree, folder_icons(style()), this);
    types_model_ = std::make_unique<CoreTreeModel>(workspace_.views.types_tree, type_icons(style()), this);
    reset_folder_tree(session_, workspace_.views.folder_tree);
    folder_model_->reset();

    build_toolbar();
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    auto* splitter = new QSplitter(Qt::Horizontal, central);
    auto* left = build_left_panel();
    lang_strip_ = new QWidget(central);
    lang_strip_->setObjectName("PanelCenterLang");
    lang_strip_->setFixedWidth(34);
    auto* lang_column = new QVBoxLayout(lang_strip_);
    lang_column->setContentsMargins(2, 2, 2, 2);
    lang_header_ = new QLabel(lang_strip_);
    lang_header_->setAlignment(Qt::AlignHCenter);
    lang_column->addWidget(lang_header_);
    lang_column->addStretch();  // the language buttons take this column
    auto* middle = new QWidget(splitter);
    auto* middle_row = new QHBoxLayout(middle);
    middle_row->setContentsMargins(0, 0, 0, 0);
    middle_row->addWidget(lang_strip_);
    middle_row->addWidget(build_right_panel(), 1);
    splitter->addWidget(left);
    splitter->addWidget(middle);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({300, 800});
    row->addWidget(splitter);
    setCentralWidget(central);
    build_status_bar();
    build_menus();
    // One filter on the application sees every event of every control once:
    // the administrator chord before any control, and the list's, trees' and
    // header strip's clicks and keys.
    qApp->installEventFilter(this);

    if (!options_.images.isEmpty()) drives_.set_check_images(true);
    for (const QString& image : options_.images) drives_.add_image(image.toStdString());
    draw_drives();
    retranslate();
    set_result_panels_visible(false);
    log_->clear();
    resize(1100, 720);
}

MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

QString MainWindow::tr_text(int index) const { return qs(text(session_, index)); }

void MainWindow::build_toolbar() {
    auto* bar = addToolBar("PanelTop");
    bar->setObjectName("PanelTop");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto button = [&](const char* name, QStyle::StandardPixmap icon, auto handler) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        connect(b, &QToolButton::clicked, this, handler);
        return b;
    };
    start_button_ = button("StartAdvToolButton", QStyle::SP_MediaPlay, [this] { start_scan(); });
    undelete_button_ = button("UndeleteAdvToolButton", QStyle::SP_DialogSaveButton, [this] { start_undelete(); });
    filter_button_ = button("FilterAdvToolButton", QStyle::SP_FileDialogContentsView, [] {});
    update_button_ = button("UpdateAdvToolButton", QStyle::SP_BrowserReload,
                            [] { QDesktopServices::openUrl(QUrl(links::kDownloadPage)); });
    help_button_ = button("HelpAdvToolButton", QStyle::SP_DialogHelpButton, [this] { open_help(); });
    clean_button_ = button("CleanAdvToolButton", QStyle::SP_TrashIcon, [] {});
    wipe_button_ = button("WipeAdvToolButton", QStyle::SP_DialogDiscardButton, [this] { start_wipe(); });
    // The filter dialog is not part of this window yet; its button waits for it.
    filter_button_->setEnabled(false);
    undelete_button_->setEnabled(false);
    bar->addWidget(start_button_);
    bar->addWidget(undelete_button_);
    bar->addWidget(filter_button_);
    bar->addWidget(update_button_);
    bar->addWidget(help_button_);
    clean_tool_action_ = bar->addWidget(clean_button_);
    wipe_tool_action_ = bar->addWidget(wipe_button_);
    donation_label_ = link_label("Donate", links::kDonationPage);
    donation_label_->setObjectName("SoftwareHTMLabel");
    bar->addWidget(donation_label_)->setVisible(false);
    clean_tool_action_->setVisible(false);
    wipe_tool_action_->setVisible(false);
}

QWidget* MainWindow::build_left_panel() {
    auto* panel = new QWidget;
    panel->setObjectName("PanelLeft");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    nav_ = new QToolBox(panel);
    nav_->setObjectName("AdvNavBarLeft");

    drives_page_ = new QWidget;
    drives_page_->setObjectName("AdvNavBarPanelDrives");
    auto* drives_column = new QVBoxLayout(drives_page_);
    drives_section_ = new QGroupBox(drives_page_);
    auto* section_row = new QHBoxLayout(drives_section_);
    drive_tree_ = new QTreeWidget(drives_section_);
    drive_tree_->setObjectName("DriveHTMLTreeview");
    drive_tree_->setHeaderHidden(true);
    // Node texts name the device too: scroll rather than cut them.
    drive_tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    drive_tree_->header()->setStretchLastSection(false);
    drive_tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(drive_tree_, &QTreeWidget::itemClicked, this, [this] { on_drive_clicked(); });
    connect(drive_tree_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { drives_menu_->popup(drive_tree_->viewport()->mapToGlobal(at)); });
    refresh_button_ = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QString(), drives_section_);
    refresh_button_->setObjectName("RefreshAdvRepeatButton");
    refresh_button_->setFixedWidth(30);
    connect(refresh_button_, &QPushButton::clicked, this, [this] { draw_drives(); });
    section_row->addWidget(drive_tree_, 1);
    section_row->addWidget(refresh_button_, 0, Qt::AlignTop);
    drives_column->addWidget(drives_section_, 1);
    site_label_ = link_label(QUrl(links::kWebSite).host(), links::kWebSite);
    site_label_->setObjectName("SiteLabel");
    mail_label_ = link_label(QString(links::kSupportMail).mid(7), links::kSupportMail);
    mail_label_->setObjectName("Label3");
    drives_column->addWidget(site_label_);
    drives_column->addWidget(mail_label_);

    types_page_ = new QWidget;
    types_page_->setObjectName("AdvNavBarPanelFilesExt");
    auto* types_column = new QVBoxLayout(types_page_);
    types_view_ = new QTreeView(types_page_);
    types_view_->setObjectName("TypesTreeView");
    types_view_->setHeaderHidden(true);
    types_view_->setModel(types_model_.get());
    types_column->addWidget(types_view_);
    connect(types_view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { on_type_node(index); });

    folders_page_ = new QWidget;
    folders_page_->setObjectName("AdvNavBarPanelFilesTree");
    auto* folders_column = new QVBoxLayout(folders_page_);
    folder_view_ = new QTreeView(folders_page_);
    folder_view_->setObjectName("FolderHTMLTreeView");
    folder_view_->setHeaderHidden(true);
    folder_view_->setModel(folder_model_.get());
    folders_column->addWidget(folder_view_);
    connect(folder_view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { on_folder_node(index); });

    nav_->addItem(drives_page_, QString());
    connect(nav_, &QToolBox::currentChanged, this, [this](int page) { on_panel_changed(page); });
    column->addWidget(nav_);
    return panel;
}

QWidget* MainWindow::build_right_panel() {
    auto* panel = new QWidget;
    panel->setObjectName("PanelRight");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);

    auto* header = new QHBoxLayout;
    files_header_ = new QLabel(panel);
    QFont bold = files_header_->font();
    bold.setBold(true);
    files_header_->setFont(bold);
    sort_label_ = new QLabel(panel);
    sort_combo_ = new QComboBox(panel);
    sort_combo_->setObjectName("SortByALComboBox");
    sort_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const char* item : {"None", "Filename", "Path", "Status", "FileSize", "Date Created", "Date Modified"})
        sort_combo_->addItem(item);
    sort_combo_->setEnabled(false);
    connect(sort_combo_, &QComboBox::currentIndexChanged, this, [this](int key) { sort_by(key, false); });
    header->addWidget(files_header_);
    header->addStretch();
    header->addWidget(sort_label_);
    header->addWidget(sort_combo_);
    column->addLayout(header);

    list_ = new QTableView(panel);
    list_->setObjectName("AdvListView");
    list_->setModel(file_model_.get());
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->setWordWrap(false);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
    list_->horizontalHeader()->setSectionsClickable(true);
    list_->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < FileListModel::kColumns; ++c)
        if (FileListModel::kColumnWidths[c] > 0) list_->setColumnWidth(c, FileListModel::kColumnWidths[c]);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { list_menu_->popup(list_->viewport()->mapToGlobal(at)); });
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column >= 0 && column < FileListModel::kColumns - 1) sort_by(column + 1, true);
    });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { on_row_selected(); });
    column->addWidget(list_, 3);

    auto* folder_panel = new QWidget(panel);
    folder_panel->setObjectName("SelectFolderPanel");
    auto* folder_column = new QVBoxLayout(folder_panel);
    folder_column->setContentsMargins(0, 0, 0, 0);
    auto* first = new QHBoxLayout;
    keep_folder_ = new QCheckBox(folder_panel);
    keep_folder_->setObjectName("KeepFolderHTMLCheckBox");
    connect(keep_folder_, &QCheckBox::clicked, this, [this](bool on) { settings_.write_keep_structure(on); });
    total_label_ = new QLabel(folder_panel);
    total_label_->setObjectName("TotalFilesizeHTMLStaticText");
    total_label_->setTextFormat(Qt::RichText);
    total_label_->hide();
    first->addWidget(keep_folder_);
    first->addStretch();
    first->addWidget(total_label_);
    auto* second = new QHBoxLayout;
    target_caption_ = new QLabel(folder_panel);
    target_edit_ = new QLineEdit(folder_panel);
    target_edit_->setObjectName("SaveAdvDirectoryEdit");
    target_edit_->setReadOnly(true);
    connect(target_edit_, &QLineEdit::textChanged, this, [this](const QString& folder) {
        if (folder != documents_) settings_.write_path(folder);
    });
    browse_button_ = new QToolButton(folder_panel);
    browse_button_->setText("...");
    connect(browse_button_, &QToolButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, target_caption_->text(), target_edit_->text());
        if (!folder.isEmpty()) set_target_folder(folder);
    });
    open_label_ = new QLabel(folder_panel);
    open_label_->setObjectName("OpenLabel");
    open_label_->setTextFormat(Qt::RichText);
    connect(open_label_, &QLabel::linkActivated, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(target_edit_->text())); });
    second->addWidget(target_caption_);
    second->addWidget(target_edit_, 1);
    second->addWidget(browse_button_);
    second->addSpacing(20);
    second->addWidget(open_label_);
    second->addSpacing(15);
    folder_column->addLayout(first);
    folder_column->addLayout(second);
    column->addWidget(folder_panel);

    status_header_ = new QLabel(panel);
    status_header_->setObjectName("HTMLabelStatus");
    status_header_->setTextFormat(Qt::RichText);
    status_header_->setAutoFillBackground(true);
    status_header_->setStyleSheet("QLabel { background-color: #2f5f8f; padding: 3px; }");
    column->addWidget(status_header_);

    bottom_ = new QStackedWidget(panel);
    bottom_->setObjectName("PanelBottom");
    log_ = new QPlainTextEdit(bottom_);
    log_->setObjectName("AdvMemo");
    log_->setReadOnly(true);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* preview = new QWidget(bottom_);
    auto* preview_column = new QVBoxLayout(preview);
    preview_text_ = new QLabel(preview);
    preview_text_->setObjectName("PreviewStatusHTMLabel");
    preview_text_->setTextFormat(Qt::RichText);
    preview_text_->setStyleSheet("QLabel { color: #cc0000; font-weight: bold; }");
    preview_text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    preview_text_->hide();
    preview_picture_ = new QLabel(preview);
    preview_picture_->setObjectName("PreviewPicture");
    preview_picture_->setAlignment(Qt::AlignCenter);
    preview_picture_->setMinimumSize(1, 1);
    preview_picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    preview_column->addWidget(preview_text_);
    preview_column->addWidget(preview_picture_, 1);
    bottom_->addWidget(log_);
    bottom_->addWidget(preview);
    column->addWidget(bottom_, 2);
    return panel;
}

void MainWindow::build_status_bar() {
    auto* bar = new QWidget(this);
    bar->setObjectName("MainStatusBar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(2);
    auto panel = [&](const char* name, int width) {
        auto* label = new QLabel(bar);
        label->setObjectName(name);
        label->setFrameShape(QFrame::StyledPanel);
        label->setFixedWidth(width);
        row->addWidget(label);
        return label;
    };
    version_panel_ = panel("StatusVersion", 100);
    filter_panel_ = panel("StatusFilter", 100);
    files_panel_ = panel("StatusFiles", 95);
    progress_ = new QProgressBar(bar);
    progress_->setObjectName("StatusProgress");
    progress_->setRange(0, 100);
    progress_->setValue(0);
    row->addWidget(progress_, 1);
    stop_button_ = new QPushButton(bar);
    stop_button_->setObjectName("StopButton");
    stop_button_->setFixedWidth(40);
    stop_button_->setEnabled(false);
    connect(stop_button_, &QPushButton::clicked, this, [this] { stop(); });
    row->addWidget(stop_button_);
    text_panel_ = panel("StatusText", 30);
    statusBar()->addWidget(bar, 1);
    statusBar()->setSizeGripEnabled(false);
}

void MainWindow::build_menus() {
    drives_menu_ = new QMenu(this);
    drives_menu_->setObjectName("DrivesAdvPopupMenu");
    select_all_drives_ = drives_menu_->addAction(QString(), this, [this] { set_all_drives(1); });
    unselect_all_drives_ = drives_menu_->addAction(QString(), this, [this] { set_all_drives(0); });
    reverse_drives_ = drives_menu_->addAction(QString(), this, [this] { set_all_drives(-1); });
    drives_menu_->addSeparator();
    add_image_ = drives_menu_->addAction("Add disk image...", this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Add disk image...");
        if (!path.isEmpty()) add_image(path);
    });
    admin_separator2_ = drives_menu_->addSeparator();
    read_first_sector_ = drives_menu_->addAction("Read 1st Sector");

    list_menu_ = new QMenu(this);
    list_menu_->setObjectName("AdvPopupMenu");
    undelete_selected_ = list_menu_->addAction(QString(), this, [this] { start_undelete(); });
    n2_separator_ = list_menu_->addSeparator();
    wipe_selected_ = list_menu_->addAction(QString(), this, [this] { start_wipe(); });
    admin_separator_ = list_menu_->addSeparator();
    read_mft_ = list_menu_->addAction("Read selected MFT");
    list_menu_->addSeparator();
    select_all_files_ = list_menu_->addAction(QString(), this, [this] { select_all_rows(session_); });
    unselect_all_files_ = list_menu_->addAction(QString(), this, [this] { unselect_all_rows(session_); });
    reverse_files_ = list_menu_->addAction(QString(), this, [this] { reverse_row_selection(session_); });
    undelete_selected_->setEnabled(false);
    wipe_selected_->setEnabled(false);
    // The dumps come with their own commands; in administrator mode they show, inactive.
    read_mft_->setEnabled(false);
    read_first_sector_->setEnabled(false);
    for (QAction* action : admin_actions()) action->setVisible(false);
}

std::vector<QAction*> MainWindow::admin_actions() const {
    return {admin_separator_, read_mft_, admin_separator2_, read_first_sector_, wipe_selected_, n2_separator_};
}

bool MainWindow::wipe_button_visible() const { return wipe_tool_action_->isVisible(); }

void MainWindow::retranslate() {
    const QString product = qs(version_value("ProductName", "Tallowin"));
    const QString title = product + tr_text(5);
    if (admin_mode()) {
        saved_title_ = title;
        setWindowTitle(title + tr_text(61));
    } else {
        setWindowTitle(title);
    }
    auto running_caption = [&](RunningCommand command, int idle, int running) {
        return tr_text(workspace_.running == command ? running : idle);
    };
    start_button_->setText(running_caption(RunningCommand::scan, 12, 13));
    undelete_button_->setText(running_caption(RunningCommand::undelete, 14, 15));
    wipe_button_->setText(running_caption(RunningCommand::wipe, 16, 17));
    filter_button_->setText(tr_text(18));
    update_button_->setText(tr_text(19));
    help_button_->setText(tr_text(88));
    clean_button_->setText(tr_text(113));
    nav_->setItemText(nav_->indexOf(drives_page_), tr_text(1));
    if (nav_->indexOf(types_page_) >= 0) nav_->setItemText(nav_->indexOf(types_page_), tr_text(2));
    if (nav_->indexOf(folders_page_) >= 0) nav_->setItemText(nav_->indexOf(folders_page_), tr_text(3));
    refresh_button_->setToolTip(tr_text(11));
    drives_section_->setTitle(tr_text(4) + " (" + QString::number(session_.DriveList.size()) + ")");
    lang_header_->setText(tr_text(89));
    files_header_->setText(tr_text(20));
    sort_label_->setText(tr_text(25));
    {
        const QSignalBlocker quiet(sort_combo_);
        for (int i = 0; i < sort_combo_->count(); ++i) sort_combo_->setItemText(i, tr_text(26 + i));
        sort_combo_->setCurrentIndex(0);
    }
    keep_folder_->setText(tr_text(90));
    target_caption_->setText(tr_text(23));
    open_label_->setText("<a href=\"open\">" + tr_text(24).toHtmlEscaped() + "</a>");
    version_panel_->setText(tr_text(6) + qs(version_value("FileVersion", "")));
    filter_panel_->setText(qs(filter_status_text(session_, workspace_.views.ViewFilter)));
    if (files_panel_->text().isEmpty()) files_panel_->setText(tr_text(9) + "0");
    stop_button_->setText(tr_text(33));
    select_all_drives_->setText(tr_text(78));
    unselect_all_drives_->setText(tr_text(79));
    reverse_drives_->setText(tr_text(80));
    undelete_selected_->setText(tr_text(36));
    wipe_selected_->setText(tr_text(37));
    select_all_files_->setText(tr_text(83));
    unselect_all_files_->setText(tr_text(84));
    reverse_files_->setText(tr_text(85));
    if (drive_tree_->topLevelItemCount() > 0) drive_tree_->topLevelItem(0)->setText(0, tr_text(10));
    file_model_->retranslate();
    fit_list_columns();
    update_status_header();
}

void MainWindow::fit_list_columns() {
    // The initial widths, widened where this font would cut a date or a status word.
    const QFontMetrics metrics(list_->font());
    const int padding = 2 * list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
    int status_width = FileListModel::kColumnWidths[2];
    for (const int word : {43, 44, 45, 46, 47, 48, 49, 50})
        status_width = std::max(status_width, metrics.horizontalAdvance(tr_text(word)) + padding);
    list_->setColumnWidth(2, status_width);
    const int date_width = std::max(FileListModel::kColumnWidths[4], metrics.horizontalAdvance("8888-88-88 88:88") + padding);
    list_->setColumnWidth(4, date_width);
    list_->setColumnWidth(5, date_width);
}

// ---- start-up and administrator mode ----

void MainWindow::first_activation() {
    if (activated_) return;
    activated_ = true;
    documents_ = documents_folder();
    if (settings_.exists()) {
        // A base that names no language of the table falls back to English.
        session_.LanguageBase = find_language(settings_.language()) ? settings_.language() : kEnglishBase;
        set_target_folder(settings_.path(documents_));
        if (settings_.keep_structure()) keep_folder_->setChecked(true);
        retranslate();
        if (settings_.admin_mode()) toggle_admin_mode();
    } else {
        session_.LanguageBase = 10000;
        retranslate();
        set_target_folder(documents_);
    }
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    const QString started = locale.toString(now.date(), QLocale::ShortFormat) + " " +
                            locale.toString(now.time(), QLocale::LongFormat);
    out_text(session_, text(session_, 42) + started.toStdString());
}

void MainWindow::toggle_admin_mode() {
    const bool entering = !admin_mode();
    if (entering) {
        saved_title_ = windowTitle();
        setWindowTitle(saved_title_ + tr_text(61));
    } else {
        setWindowTitle(saved_title_);
        saved_title_.clear();
    }
    for (QAction* action : admin_actions()) action->setVisible(entering);
    wipe_tool_action_->setVisible(entering);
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
            const QModelIndex index = list_->indexAt(mouse->position().toPoint());
            if (index.isValid())
                list_cell_clicked(index.row(), index.column(), mouse->modifiers() & Qt::ShiftModifier);
        }
    }
    if (watched == list_ && e->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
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
        if (watched == folder_view_) on_folder_node(folder_view_->currentIndex());
        if (watched == types_view_) on_type_node(types_view_->currentIndex());
    }
    return QMainWindow::eventFilter(watched, e);
}

// ---- commands ----

void MainWindow::start_scan() {
    if (workspace_.running == RunningCommand::none) show_status_mode();
    run_scan_command(workspace_);
    after_command();
}

void MainWindow::start_undelete() {
    if (workspace_.running == RunningCommand::none) {
        session_.target_folder = target_edit_->text().toStdString();
        workspace_.keep_structure = keep_folder_->isChecked();
        if (!confirm_same_volume()) return;
    }
    run_undelete_command(workspace_);
    after_command();
}

void MainWindow::start_wipe() {
    run_wipe_command(workspace_);
    after_command();
}

void MainWindow::stop() { host_.request_stop(); }

void MainWindow::after_command() {
    if (close_pending_ && workspace_.running == RunningCommand::none) {
        close_pending_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

bool MainWindow::confirm_same_volume() {
    std::vector<int32_t> drives;
    for (int32_t i = 0; i < session_.FoundCount; ++i) {
        const FileInfo& file = session_.FoundFiles[static_cast<std::size_t>(i)];
        if (file.checked && std::find(drives.begin(), drives.end(), file.drive_index) == drives.end())
            drives.push_back(file.drive_index);
    }
    for (const int32_t index : drives) {
        if (index < 0 || index >= static_cast<int32_t>(session_.DriveList.size())) continue;
        const DriveOrigin* origin = drives_.origin(session_.DriveList[static_cast<std::size_t>(index)].letter);
        if (!origin || origin->image) continue;
        if (!folder_on_source_device(session_.target_folder, origin->path)) continue;
        const QString question =
            QString("The target folder %1 is on %2, the device the checked files are recovered from. "
                    "Writing there can overwrite deleted files before they are recovered. Recover there anyway?")
                .arg(target_edit_->text(), QString::fromStdString(origin->path));
        if (!host_.ask || !host_.ask(question)) return false;
    }
    return true;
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
        if (running) {
            show_status_mode();
            set_result_panels_visible(false);
            list_rows_changed(0);
            undelete_button_->setEnabled(false);
            wipe_button_->setEnabled(false);
            undelete_selected_->setEnabled(false);
            wipe_selected_->setEnabled(false);
            start_button_->setText(tr_text(13));
        } else {
            start_button_->setText(tr_text(12));
            wipe_button_->setEnabled(true);
            undelete_button_->setEnabled(files_found);
            undelete_selected_->setEnabled(files_found);
            wipe_selected_->setEnabled(files_found);
            sort_combo_->setEnabled(files_found);
            if (files_found) set_result_panels_visible(true);
            const QSignalBlocker quiet(sort_combo_);
            sort_combo_->setCurrentIndex(0);
        }
        return;
    }
    start_button_->setEnabled(!running);
    const bool undelete = command == RunningCommand::undelete;
    QToolButton* own = undelete ? undelete_button_ : wipe_button_;
    QToolButton* other = undelete ? wipe_button_ : undelete_button_;
    other->setEnabled(!running);
    own->setEnabled(true);
    own->setText(tr_text(undelete ? (running ? 15 : 14) : (running ? 17 : 16)));
    if (!running) (undelete ? undelete_selected_ : wipe_selected_)->setText(tr_text(undelete ? 36 : 37));
}

// ---- drive list ----

QString MainWindow::drive_display_text(const DriveInfo& drive) const {
    QString node = qs(drive_node_text(drive));
    if (const DriveOrigin* origin = drives_.origin(drive.letter)) node += "  " + qs(origin->name);
    return node;
}

void MainWindow::draw_drives() {
    drive_tree_->clear();
    auto* root = new QTreeWidgetItem(drive_tree_, {tr_text(10)});
    root->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
    drives_.get_drives(session_);
    for (const DriveInfo& drive : session_.DriveList) {
        auto* item = new QTreeWidgetItem(root, {drive_display_text(drive)});
        item->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(0, drive.checked ? Qt::Checked : Qt::Unchecked);
    }
    drive_tree_->expandAll();
    drives_section_->setTitle(tr_text(4) + " (" + QString::number(session_.DriveList.size()) + ")");
}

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
        drive.checked = how < 0 ? !drive.checked : how == 1;
        if (root && static_cast<int>(i) < root->childCount())
            root->child(static_cast<int>(i))->setCheckState(0, drive.checked ? Qt::Checked : Qt::Unchecked);
    }
}

// ---- file list, selection and preview ----

void MainWindow::list_cell_clicked(int row, int column, bool shift) { click_list_cell(session_, row, column, shift); }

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

void MainWindow::show_status_mode() {
    preview_mode_ = false;
    bottom_->setCurrentIndex(0);
    preview_text_->clear();
    preview_text_->hide();
    preview_image_ = QImage();
    preview_picture_->clear();
    update_status_header();
}

void MainWindow::show_preview_mode() {
    const QModelIndexList rows = list_->selectionModel() ? list_->selectionModel()->selectedRows() : QModelIndexList();
    const FileInfo* file = rows.isEmpty() ? nullptr : file_model_->file_at(rows.first().row());
    if (!file) {
        out_text(session_, text(session_, 56), MessageKind::information, true);
        return;
    }
    preview_mode_ = true;
    bottom_->setCurrentIndex(1);
    update_status_header();
    preview_file(*file);
}

void MainWindow::preview_file(const FileInfo& file) {
    preview_text_->clear();
    preview_image_ = QImage();
    preview_picture_->clear();
    const std::string extension = upper_ascii(name_extension(file.name.view()));
    if (extension == ".JPG" || extension == ".JPEG") {
        // The picture itself, recovered into memory; too large or unreadable leaves the area blank.
        preview_text_->hide();
        if (const auto bytes = recover_to_memory(session_, file)) {
            preview_image_.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
            show_preview_image();
        }
        return;
    }
    preview_text_->setText("<p align=\"center\">" + tr_text(76) + "</p>");
    preview_text_->show();
}

void MainWindow::show_preview_image() {
    if (preview_image_.isNull()) return;
    const QSize room = preview_picture_->size().boundedTo(preview_image_.size());
    preview_picture_->setPixmap(QPixmap::fromImage(
        preview_image_.scaled(room.isValid() && !room.isEmpty() ? room : preview_image_.size(), Qt::KeepAspectRatio,
                              Qt::SmoothTransformation)));
}

void MainWindow::update_status_header() {
    status_header_->setText(status_header_html(tr_text(21), tr_text(22), preview_mode_));
}

bool MainWindow::total_visible() const { return !total_label_->isHidden(); }
QString MainWindow::total_text() const { return total_label_->text(); }

void MainWindow::sort_by(int key, bool from_header) {
    if (file_model_->rowCount() == 0) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    sort_view(session_, workspace_.views, key);
    QGuiApplication::restoreOverrideCursor();
    if (from_header) {
        const QSignalBlocker quiet(sort_combo_);
        sort_combo_->setCurrentIndex(key);
    }
}

// ---- trees and panels ----

void MainWindow::set_result_panels_visible(bool visible) {
    updating_panels_ = true;
    if (visible) {
        if (nav_->indexOf(types_page_) < 0) nav_->addItem(types_page_, tr_text(2));
        if (nav_->indexOf(folders_page_) < 0) nav_->addItem(folders_page_, tr_text(3));
    } else {
        for (QWidget* page : {types_page_, folders_page_}) {
            const int at = nav_->indexOf(page);
            if (at >= 0) {
                nav_->removeItem(at);
                page->setParent(this);
                page->hide();
            }
        }
    }
    updating_panels_ = false;
}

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

void MainWindow::append_log(const QString& line) { log_->appendPlainText(line); }

void MainWindow::set_progress(int64_t position, int64_t maximum) {
    // A wipe counts files, an undelete percent; both fit the bar's int range once scaled.
    int64_t scale = 1;
    while (maximum / scale > INT_MAX) scale *= 2;
    progress_->setMaximum(static_cast<int>(std::max<int64_t>(maximum / scale, 1)));
    progress_->setValue(static_cast<int>(std::clamp<int64_t>(position / scale, 0, progress_->maximum())));
}

void MainWindow::set_file_counter(const QString& text) { files_panel_->setText(text); }

void MainWindow::list_rows_changed(int rows) {
    file_model_->reset_rows(rows);
    filter_panel_->setText(qs(filter_status_text(session_, workspace_.views.ViewFilter)));
}

void MainWindow::list_refresh() { file_model_->refresh(); }

void MainWindow::show_total(const QString& html) {
    total_label_->setText(html);
    total_label_->show();
}

void MainWindow::hide_total() { total_label_->hide(); }

void MainWindow::set_target_folder(const QString& folder) { target_edit_->setText(folder); }

void MainWindow::open_help() {
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir + "/" + links::kHelpFileName, dir + "/../share/tallowin/" + links::kHelpFileName}) {
        if (QFileInfo::exists(candidate)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(candidate).absoluteFilePath()));
            return;
        }
    }
    QDesktopServices::openUrl(QUrl(links::kHelpPage));
}

}  // namespace tallowin
