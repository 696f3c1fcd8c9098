/*
 * Builds the main window and keeps its texts and widths in step with the session. The constructor
 * makes the models first, then the panels that show them, the status bar, the menus and the
 * dialogs; last it lists the drives and calls retranslate. Most controls are made without a text
 * and get it there, so a change of language is one more call of the same method. Column widths
 * come from three sources, the captions, the contents and the user's own dragging, which
 * fit_list_columns brings together.
 */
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

#include "carve/carve_search.h"
#include "app/app_links.h"
#include "app/clean_disk_dialog.h"
#include "app/disk_image_dialog.h"
#include "app/core_tree_model.h"
#include "app/filter_dialog.h"
#include "app/file_list_model.h"
#include "app/ui_text.h"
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

// The catch covers both building the reader and looking up the key, so a caption can be set even
// where the version block lacks the value.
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
    // One icon more than there are types: place 0 takes the computer, and the types share the
    // plain file icon.
    std::vector<QIcon> icons(kTypeCount + 1, style->standardIcon(QStyle::SP_FileIcon));
    icons[0] = style->standardIcon(QStyle::SP_ComputerIcon);
    return icons;
}

// The preview's notices in red that stays readable on a dark palette too.
QString notice_style() {
    // Judged by the window colour at the moment of the call. The dark palette that main sets, 45,
    // 45, 48, has a lightness of about 46 and so gets the light red. The result is a fixed string,
    // so a later change of palette does not alter a label already styled.
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    return QString("QLabel { color: %1; font-weight: bold; }").arg(dark ? "#ff8080" : "#cc0000");
}

// The label does not open its link itself: with external links on, Qt would do so and never emit
// linkActivated, and open_address would be passed by. The text is escaped, the address is inserted
// as given, so it must not hold a double quote. The label has no parent until a layout or toolbar
// takes it.
QLabel* link_label(const QString& text, const QString& url, tallowin::MainWindow* window) {
    auto* label = new QLabel(QString("<a href=\"%1\">%2</a>").arg(url, text.toHtmlEscaped()));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, window, [window](const QString& link) { window->open_address(QUrl(link)); });
    return label;
}


}  // namespace

// The members build on one another: the host takes the window, the session the host, the workspace
// the session. drives_ reads options_ and not the parameter, which has been moved from by then.
// C++ initialises members in the order the class declares them, so the declarations have to keep
// this order.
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
    // A second Start Undelete into the same folder completes what a stop
    // cut short instead of writing every file again as "NAME (1)".
    workspace_.skip_existing = true;
    // Made before the panels, whose views take plain pointers to them. Each model also has the
    // window as its parent; the unique_ptr members are destroyed before the window deletes its
    // children, and a deleted child leaves its parent's list, so none is deleted twice.
    file_model_ = std::make_unique<FileListModel>(session_, this);
    folder_model_ = std::make_unique<CoreTreeModel>(workspace_.views.folder_tree, folder_icons(style()), this);
    types_model_ = std::make_unique<CoreTreeModel>(workspace_.views.types_tree, type_icons(style()), this);
    // The tree is filled first and the model told afterwards, because the model was made while the
    // tree still held its earlier content.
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
    lang_strip_->setFixedWidth(kLanguageStripWidth);
    auto* lang_column = new QVBoxLayout(lang_strip_);
    lang_column->setContentsMargins(2, 2, 2, 2);
    lang_header_ = new QLabel(lang_strip_);
    lang_header_->setAlignment(Qt::AlignHCenter);
    lang_header_->setObjectName("HTMLabelLangs");
    // The strips take the palette's selection colours, so that a dark theme
    // keeps them readable.
    lang_header_->setStyleSheet(
        "QLabel { background-color: palette(highlight); color: palette(highlighted-text); font-weight: bold; padding: 2px; }");
    lang_column->addWidget(lang_header_);
    build_language_buttons(lang_column);
    auto* middle = new QWidget(splitter);
    auto* middle_row = new QHBoxLayout(middle);
    middle_row->setContentsMargins(0, 0, 0, 0);
    middle_row->addWidget(lang_strip_);
    middle_row->addWidget(build_right_panel(), 1);
    // These calls settle the order: the left panel at place 0, the language strip with the list at
    // place 1, although the latter was already made as the splitter's child. The stretch factor
    // below goes by that place, so extra window width goes to the list and not to the navigation
    // area.
    splitter->addWidget(left);
    splitter->addWidget(middle);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({300, 800});
    row->addWidget(splitter);
    setCentralWidget(central);
    build_status_bar();
    build_menus();
    filter_dialog_ = new FilterDialog(session_, workspace_.views, this);
    // One filter on the application sees every event of every control once:
    // the administrator chord before any control, and the list's, trees' and
    // header strip's clicks and keys.
    qApp->installEventFilter(this);
    clean_dialog_ = new CleanDiskDialog(session_, this);
    // A hook runs at the end of each retranslate. The Filter dialog needs none, since retranslate
    // calls it directly.
    add_retranslate_hook([this] { clean_dialog_->retranslate(); });
    disk_image_dialog_ = new DiskImageDialog(session_, this);
    add_retranslate_hook([this] { disk_image_dialog_->retranslate(); });

    // Has to come before the first draw_drives, so that the images stand in the first list and are
    // the checked ones there instead of C.
    if (!options_.images.isEmpty()) drives_.set_check_images(true);
    for (const QString& image : options_.images) drives_.add_image(image.toStdString());
    draw_drives();
    // Follows draw_drives because the drive section's title shows the number of drives and the
    // tooltips are set on the tree's drive nodes.
    retranslate();
    set_result_panels_visible(false);
    log_->clear();
    resize(1240, 760);
}

MainWindow::~MainWindow() {
    // Taken off first: the application outlives the window, and events sent while the controls are
    // being destroyed would otherwise still reach eventFilter, whose members may be gone by then.
    qApp->removeEventFilter(this);
    // The Types and Folders pages leave the navigation area while there are
    // no results; out of it they have no parent to delete them.
    for (QWidget* page : {types_page_, folders_page_})
        if (!page->parentWidget()) delete page;
}

QString MainWindow::tr_text(Text id) const { return ui_text(session_.LanguageBase, text(session_, id)); }

// The n-th of a run of consecutive strings (the sort keys, the status words).
QString MainWindow::tr_text(Text first, int offset) const {
    // Offset 0 is the first string itself; from Text::sort_none, offset 3 gives the text of sort
    // key 3. Nothing checks the end of the run, so callers keep the offset within it, and the
    // strings' order in Text must not change.
    return tr_text(static_cast<Text>(static_cast<int>(first) + offset));
}

void MainWindow::build_toolbar() {
    auto* bar = addToolBar("PanelTop");
    bar->setObjectName("PanelTop");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Makes and connects a button but does not place it; the order of the addWidget calls further
    // down decides where it stands. The captions come from retranslate.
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
    filter_button_ = button("FilterAdvToolButton", QStyle::SP_FileDialogContentsView, [this] { filter_dialog_->exec(); });
    update_button_ = button("UpdateAdvToolButton", QStyle::SP_BrowserReload,
                            [this] { open_address(QUrl(links::kDownloadPage)); });
    help_button_ = button("HelpAdvToolButton", QStyle::SP_DialogHelpButton, [this] { open_help(); });
    clean_button_ = button("CleanAdvToolButton", QStyle::SP_TrashIcon, [this] { clean_dialog_->exec(); });
    wipe_button_ = button("WipeAdvToolButton", QStyle::SP_DialogDiscardButton, [this] { start_wipe(); });
    // There is nothing to recover or wipe before a scan; the same two entries of the list's menu
    // start disabled as well.
    undelete_button_->setEnabled(false);
    wipe_button_->setEnabled(false);
    bar->addWidget(start_button_);
    deep_scan_box_ = new QCheckBox(bar);
    deep_scan_box_->setObjectName("DeepScanCheckBox");
    bar->addWidget(deep_scan_box_);
    carve_menu_ = new QMenu(bar);
    carve_menu_->setObjectName("CarveTypesMenu");
    for (const std::string_view type : carve_type_names()) {
        QAction* item = carve_menu_->addAction(QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())));
        item->setCheckable(true);
        // Each type starts checked, so a deep scan leaves out only what the user unchecks.
        item->setChecked(true);
    }
    carve_button_ = new QToolButton(bar);
    carve_button_->setObjectName("CarveTypesButton");
    carve_button_->setMenu(carve_menu_);
    carve_button_->setPopupMode(QToolButton::InstantPopup);
    carve_button_->setArrowType(Qt::DownArrow);
    // The arrow alone says it opens a menu; Qt's own menu mark would repeat it.
    carve_button_->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    carve_button_->setEnabled(false);
    // The types matter only to a deep scan, so the button follows the box. It stays disabled when
    // there are no types, as its menu would open empty.
    connect(deep_scan_box_, &QCheckBox::toggled, this,
            [this](bool on) { carve_button_->setEnabled(on && !carve_menu_->actions().isEmpty()); });
    bar->addWidget(carve_button_);
    bar->addWidget(undelete_button_);
    bar->addWidget(filter_button_);
    bar->addWidget(update_button_);
    bar->addWidget(help_button_);
    // A toolbar shows and hides its widgets through the action addWidget returns, and hiding the
    // button itself would not last. The two actions are therefore kept for switching the buttons
    // later.
    clean_tool_action_ = bar->addWidget(clean_button_);
    wipe_tool_action_ = bar->addWidget(wipe_button_);
    donation_label_ = link_label("Donate", links::kDonationPage, this);
    donation_label_->setObjectName("SoftwareHTMLabel");
    bar->addWidget(donation_label_)->setVisible(false);
    clean_tool_action_->setVisible(false);
    wipe_tool_action_->setVisible(false);
}

// The panel is made without a parent; the splitter takes it over in the constructor. Only the
// Drives page enters the navigation area here, the other two are built and wait outside it.
QWidget* MainWindow::build_left_panel() {
    auto* panel = new QWidget;
    left_panel_ = panel;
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
    // With the last section stretched, the single column would be fitted to the view instead of to
    // its texts, and there would be nothing to scroll to.
    drive_tree_->header()->setStretchLastSection(false);
    drive_tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(drive_tree_, &QTreeWidget::itemClicked, this, [this] { on_drive_clicked(); });
    // The lambda reads drives_menu_ only when the user asks for the menu; build_menus creates it
    // after this panel. The position comes in the viewport's coordinates, hence the mapping
    // through the viewport.
    connect(drive_tree_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { drives_menu_->popup(drive_tree_->viewport()->mapToGlobal(at)); });
    refresh_button_ = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QString(), drives_section_);
    refresh_button_->setObjectName("RefreshAdvRepeatButton");
    refresh_button_->setFixedWidth(30);
    connect(refresh_button_, &QPushButton::clicked, this, [this] { draw_drives(); });
    section_row->addWidget(drive_tree_, 1);
    section_row->addWidget(refresh_button_, 0, Qt::AlignTop);
    drives_column->addWidget(drives_section_, 1);
    // Only the host name is shown, while the link keeps the full address.
    site_label_ = link_label(QUrl(links::kWebSite).host(), links::kWebSite, this);
    site_label_->setObjectName("SiteLabel");
    // The text leaves out the address's first seven characters, the length of "mailto:", and the
    // link keeps them.
    mail_label_ = link_label(QString(links::kSupportMail).mid(7), links::kSupportMail, this);
    mail_label_->setObjectName("Label3");
    drives_column->addWidget(site_label_);
    drives_column->addWidget(mail_label_);

    // Has no parent while it is outside the navigation area. That is why retranslate looks the
    // page up before it sets a title, and why the destructor deletes it if it is still outside.
    types_page_ = new QWidget;
    types_page_->setObjectName("AdvNavBarPanelFilesExt");
    auto* types_column = new QVBoxLayout(types_page_);
    types_view_ = new QTreeView(types_page_);
    types_view_->setObjectName("TypesTreeView");
    types_view_->setHeaderHidden(true);
    types_view_->setModel(types_model_.get());
    types_column->addWidget(types_view_);
    // The selection model is the one setModel created, so the connection has to follow that call.
    // currentChanged also comes for moves by keyboard and for setCurrentIndex in code, which is
    // why retranslate blocks it while it puts the current node back.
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
    // Connected after addItem on purpose: the first page added becomes the current one and emits
    // currentChanged, which would call on_panel_changed while the window is still half built.
    connect(nav_, &QToolBox::currentChanged, this, [this](int page) { on_panel_changed(page); });
    column->addWidget(nav_);
    return panel;
}

// Stacks the list with its sort box, the target folder, the status strip and a lower area that
// holds the log and the preview on two pages. List and lower area share the height three to two.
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
    // Placeholders that retranslate overwrites by position. What counts is their number and order:
    // the index is the sort key handed to sort_by, 0 for no sorting and then the columns from left
    // to right.
    for (const char* item : {"None", "Filename", "Path", "Status", "FileSize", "Date Created", "Date Modified"})
        sort_combo_->addItem(item);
    sort_combo_->setEnabled(false);
    // Connected after the items are added, because the first one added becomes current and would
    // set off a sort.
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
    // One width fewer than there are columns, since the empty last column is not remembered.
    user_widths_ = settings_.column_widths(FileListModel::kColumns - 1);
    // sectionResized comes for widths set by the program as well as for those dragged. The initial
    // widths above are set before this connection, and fit_list_columns raises fitting_columns_
    // around its own calls, so that neither is stored as the user's choice.
    connect(list_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int width) {
        // A width the user drags is kept, here and in the settings.
        if (fitting_columns_ || section < 0 || section >= static_cast<int>(user_widths_.size())) return;
        user_widths_[static_cast<std::size_t>(section)] = width;
        settings_.write_column_widths(user_widths_);
    });
    // Sort key 0 means none, so column n sorts by key n + 1: a click on Status, column 2, gives
    // key 3. The empty last column does not sort.
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < FileListModel::kColumns - 1) sort_by(section + 1, true);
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
    // clicked, unlike toggled, comes only from the user, so setting the box from code does not
    // write the settings.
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
    // The field is read-only, so changes come from set calls in the program, and textChanged
    // reports those too. The test keeps the folder in documents_ from being written to the
    // settings merely because it was shown.
    connect(target_edit_, &QLineEdit::textChanged, this, [this](const QString& folder) {
        if (folder != documents_) settings_.write_path(folder);
    });
    browse_button_ = new QToolButton(folder_panel);
    browse_button_->setText("...");
    connect(browse_button_, &QToolButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, target_caption_->text(), target_edit_->text());
        // A cancelled dialog returns an empty name and leaves the target as it was.
        if (!folder.isEmpty()) set_target_folder(folder);
    });
    open_label_ = new QLabel(folder_panel);
    open_label_->setObjectName("OpenLabel");
    open_label_->setTextFormat(Qt::RichText);
    // The link's own target, set in retranslate, is only a placeholder; what opens is the folder
    // the field shows at the time of the click.
    connect(open_label_, &QLabel::linkActivated, this,
            [this] { open_address(QUrl::fromLocalFile(target_edit_->text())); });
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
    status_header_->setStyleSheet(
        "QLabel { background-color: palette(highlight); color: palette(highlighted-text); padding: 3px; }");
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
    preview_text_->setStyleSheet(notice_style());
    preview_text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    preview_text_->hide();
    preview_picture_ = new QLabel(preview);
    preview_picture_->setObjectName("PreviewPicture");
    preview_picture_->setAlignment(Qt::AlignCenter);
    // Together with the ignored size policy this lets the label be smaller than its picture.
    // Otherwise a large picture would push the panels apart and force the window to grow.
    preview_picture_->setMinimumSize(1, 1);
    preview_picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    preview_body_ = new QPlainTextEdit(preview);
    preview_body_->setObjectName("PreviewBody");
    preview_body_->setReadOnly(true);
    preview_body_->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview_body_->hide();
    preview_column->addWidget(preview_text_);
    preview_column->addWidget(preview_picture_, 1);
    preview_column->addWidget(preview_body_, 1);
    // The log is page 0 and so the page shown at first; the preview is page 1.
    bottom_->addWidget(log_);
    bottom_->addWidget(preview);
    column->addWidget(bottom_, 2);
    return panel;
}

// The bar's cells have fixed widths and the progress bar takes what remains. The widths given here
// are lower limits for most cells: retranslate widens them to their texts with fit_to_text.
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
        // A gap inside each cell's frame, so that neighbouring texts never touch.
        label->setIndent(4);
        label->setFixedWidth(width);
        row->addWidget(label);
        return label;
    };
    version_panel_ = panel("StatusVersion", kVersionWidth);
    filter_panel_ = panel("StatusFilter", kFilterWidth);
    files_panel_ = panel("StatusFiles", kFilesWidth);
    status_cells_ = bar;
    progress_ = new QProgressBar(bar);
    progress_->setObjectName("StatusProgress");
    // The least the progress bar is squeezed to; keep_status_cells_apart counts this width into
    // the window's minimum.
    progress_->setMinimumWidth(60);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    row->addWidget(progress_, 1);
    stop_button_ = new QPushButton(bar);
    stop_button_->setObjectName("StopButton");
    stop_button_->setFixedWidth(kStopWidth);
    stop_button_->setEnabled(false);
    connect(stop_button_, &QPushButton::clicked, this, [this] { stop(); });
    row->addWidget(stop_button_);
    text_panel_ = panel("StatusText", 30);
    statusBar()->addWidget(bar, 1);
    statusBar()->setSizeGripEnabled(false);
}

// The entries are made without a text and named by retranslate, apart from the two reading
// commands, whose English captions are fixed.
void MainWindow::build_menus() {
    drives_menu_ = new QMenu(this);
    drives_menu_->setObjectName("DrivesAdvPopupMenu");
    // The argument picks the action: 1 checks each drive, 0 unchecks it, -1 reverses it.
    select_all_drives_ = drives_menu_->addAction(QString(), this, [this] { set_all_drives(1); });
    unselect_all_drives_ = drives_menu_->addAction(QString(), this, [this] { set_all_drives(0); });
    reverse_drives_ = drives_menu_->addAction(QString(), this, [this] { set_all_drives(-1); });
    drives_menu_->addSeparator();
    add_image_ = drives_menu_->addAction(QString(), this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, window_tr(WindowText::add_disk_image), QString(),
                                                          disk_image_file_filter(session_.LanguageBase));
        // A cancelled dialog gives an empty path, and no image is added.
        if (!path.isEmpty()) add_image(path);
    });
    create_image_ = drives_menu_->addAction(QString(), this, [this] { open_disk_image_dialog(); });
    admin_separator2_ = drives_menu_->addSeparator();
    read_first_sector_ = drives_menu_->addAction("Read 1st Sector", this, [this] { read_first_sectors(); });

    list_menu_ = new QMenu(this);
    list_menu_->setObjectName("AdvPopupMenu");
    undelete_selected_ = list_menu_->addAction(QString(), this, [this] { start_undelete(); });
    n2_separator_ = list_menu_->addSeparator();
    wipe_selected_ = list_menu_->addAction(QString(), this, [this] { start_wipe(); });
    admin_separator_ = list_menu_->addSeparator();
    read_mft_ = list_menu_->addAction("Read selected MFT", this, [this] { read_selected_mft(); });
    list_menu_->addSeparator();
    select_all_files_ = list_menu_->addAction(QString(), this, [this] { select_all_rows(session_); });
    unselect_all_files_ = list_menu_->addAction(QString(), this, [this] { unselect_all_rows(session_); });
    reverse_files_ = list_menu_->addAction(QString(), this, [this] { reverse_row_selection(session_); });
    undelete_selected_->setEnabled(false);
    wipe_selected_->setEnabled(false);
    for (QAction* action : admin_actions()) action->setVisible(false);
}

// What both menus keep hidden at the start. Each separator is listed with the entry it belongs to,
// so that no stray line remains when the entry is hidden. A further entry for the administrator
// mode has to be added here, or it would show from the beginning.
std::vector<QAction*> MainWindow::admin_actions() const {
    return {admin_separator_, read_mft_, admin_separator2_, read_first_sector_, wipe_selected_, n2_separator_};
}

// Asks the action rather than the button, so the answer does not depend on whether the window
// itself is on screen.
bool MainWindow::wipe_button_visible() const { return wipe_tool_action_->isVisible(); }
bool MainWindow::clean_button_visible() const { return clean_tool_action_->isVisible(); }

// Sets the captions again in the session's language and then fits the widths that depend on them.
// It may run during a command or with results on show, so it keeps the running command's caption
// and the current type node. The sort choice, however, goes back to None.
void MainWindow::retranslate() {
    const QString product = qs(version_value("ProductName", "Tallowin"));
    const QString title = product + tr_text(Text::main_title_suffix);
    if (admin_mode()) {
        // The title without the suffix is put aside, so that the plain one is at hand in the new
        // language too.
        saved_title_ = title;
        setWindowTitle(title + tr_text(Text::admin_mode_suffix));
    } else {
        setWindowTitle(title);
    }
    // Only the command that is running shows its stop caption; a language switch in the middle of
    // a scan must not turn Stop back into Start.
    auto running_caption = [&](RunningCommand command, Text idle, Text running) {
        return tr_text(workspace_.running == command ? running : idle);
    };
    start_button_->setText(running_caption(RunningCommand::scan, Text::start_scan, Text::stop_scan));
    undelete_button_->setText(running_caption(RunningCommand::undelete, Text::start_undelete, Text::stop_undelete));
    wipe_button_->setText(running_caption(RunningCommand::wipe, Text::start_wipe, Text::stop_wipe));
    // A command button keeps one width through its start and stop captions.
    fit_both_captions(start_button_, Text::start_scan, Text::stop_scan);
    fit_both_captions(undelete_button_, Text::start_undelete, Text::stop_undelete);
    fit_both_captions(wipe_button_, Text::start_wipe, Text::stop_wipe);
    deep_scan_box_->setText(window_tr(WindowText::deep_scan));
    carve_button_->setToolTip(window_tr(WindowText::carve_types));
    filter_button_->setText(tr_text(Text::filter_button));
    update_button_->setText(tr_text(Text::update_button));
    help_button_->setText(tr_text(Text::help));
    clean_button_->setText(tr_text(Text::clean_drive_button));
    nav_->setItemText(nav_->indexOf(drives_page_), tr_text(Text::drives_panel));
    if (nav_->indexOf(types_page_) >= 0) nav_->setItemText(nav_->indexOf(types_page_), tr_text(Text::types_panel));
    if (nav_->indexOf(folders_page_) >= 0) nav_->setItemText(nav_->indexOf(folders_page_), tr_text(Text::folders_panel));
    refresh_button_->setToolTip(tr_text(Text::refresh_list));
    drives_section_->setTitle(tr_text(Text::fast_search) + " (" + QString::number(session_.DriveList.size()) + ")");
    lang_header_->setText(QChar(0xA0) + tr_text(Text::language_header));
    // The column widens for a header word longer than its buttons.
    lang_strip_->setFixedWidth(std::max(kLanguageStripWidth, lang_header_->sizeHint().width() + 4));
    files_header_->setText(tr_text(Text::files_tab));
    sort_label_->setText(tr_text(Text::sort_by_label));
    {
        // Without the blocker, going back to item 0 would call sort_by through the connection made
        // in build_right_panel.
        const QSignalBlocker quiet(sort_combo_);
        for (int i = 0; i < sort_combo_->count(); ++i) sort_combo_->setItemText(i, tr_text(Text::sort_none, i));
        sort_combo_->setCurrentIndex(0);
    }
    forget_sort();
    keep_folder_->setText(tr_text(Text::keep_folder_structure));
    target_caption_->setText(tr_text(Text::undelete_to_label));
    open_label_->setText("<a href=\"open\">" + tr_text(Text::open_folder_button).toHtmlEscaped() + "</a>");
    version_panel_->setText(tr_text(Text::version_prefix) + qs(version_value("FileVersion", "")));
    filter_panel_->setText(qs(filter_status_text(session_, workspace_.views.ViewFilter)));
    // Removed findings stay in FoundCount, so they are taken off here: 120 found with 20 removed
    // shows 100.
    files_panel_->setText(tr_text(Text::files_counter_prefix) + QString::number(session_.FoundCount - session_.RemovedCount));
    stop_button_->setText(tr_text(Text::stop_button));
    // These run after the texts are set and before keep_status_cells_apart, which adds up the
    // widths they leave.
    fit_to_text(stop_button_, kStopWidth);
    fit_to_text(version_panel_, kVersionWidth);
    fit_to_text(filter_panel_, kFilterWidth);
    fit_to_text(files_panel_, kFilesWidth);
    keep_status_cells_apart();
    select_all_drives_->setText(tr_text(Text::select_all_drives));
    unselect_all_drives_->setText(tr_text(Text::unselect_all_drives));
    reverse_drives_->setText(tr_text(Text::reverse_drive_selection));
    undelete_selected_->setText(tr_text(Text::undelete_selected_button));
    wipe_selected_->setText(tr_text(Text::wipe_selected_button));
    select_all_files_->setText(tr_text(Text::select_all_files));
    unselect_all_files_->setText(tr_text(Text::unselect_all_files));
    reverse_files_->setText(tr_text(Text::reverse_file_selection));
    add_image_->setText(window_tr(WindowText::add_disk_image));
    create_image_->setText(window_tr(WindowText::create_disk_image));
    if (QTreeWidgetItem* root = drive_tree_->topLevelItem(0)) {
        root->setText(0, tr_text(Text::my_computer));
        // Child i of the root stands for entry i of DriveList. Both lengths limit the loop, in
        // case the tree and the list differ.
        for (int i = 0; i < root->childCount() && i < static_cast<int>(session_.DriveList.size()); ++i)
            root->child(i)->setToolTip(0, drive_display_text(session_.DriveList[static_cast<std::size_t>(i)]) + "\n" +
                                              drive_hint(session_.DriveList[static_cast<std::size_t>(i)]));
    }
    // The trees' "My Computer" and the type names, and the preview's notice,
    // follow the switch at once, not only at the next scan or selection.
    if (!workspace_.views.folder_tree.empty()) {
        workspace_.views.folder_tree.node(workspace_.views.folder_tree.root()).text = text(session_, Text::my_computer);
        folder_model_->node_changed(workspace_.views.folder_tree.root());
    }
    if (!workspace_.views.types_tree.empty()) {
        // Noted before the tree is announced as changed, since the view may lose its current node
        // then. It is put back below with the signals blocked, so that on_type_node does not run
        // as if the user had chosen the type.
        const int32_t current = types_model_->node_of(types_view_->currentIndex());
        retext_types(session_, workspace_.views.types, workspace_.views.types_tree);
        types_tree_changed();
        if (current != TreeModel::kNone) {
            const QSignalBlocker quiet(types_view_->selectionModel());
            types_view_->setCurrentIndex(types_model_->index_of(current));
        }
    }
    // The notice is translated by previewing the selected file once more. With no row selected, or
    // a row whose record cannot be found, the preview is left alone.
    if (preview_mode_) {
        const QModelIndexList rows = list_->selectionModel()->selectedRows();
        if (const FileInfo* file = rows.isEmpty() ? nullptr : file_model_->file_at(rows.first().row())) preview_file(*file);
    }
    file_model_->retranslate();
    fit_list_columns();
    update_status_header();
    filter_dialog_->retranslate();
    for (const auto& hook : retranslate_hooks_) hook();
}

void MainWindow::keep_status_cells_apart() {
    // The window never gets narrower than its status bar's cells: squeezed,
    // their texts would run into one another.
    // Summed from the cells' fixed widths: the file counter changes often
    // during a scan, and a layout pass each time would slow it down.
    if (!status_cells_ || !status_cells_->layout()) return;
    int needed = 0;
    for (const QWidget* cell : {static_cast<QWidget*>(version_panel_), static_cast<QWidget*>(filter_panel_),
                                static_cast<QWidget*>(files_panel_), static_cast<QWidget*>(progress_),
                                static_cast<QWidget*>(stop_button_), static_cast<QWidget*>(text_panel_)})
        needed += cell->minimumWidth();
    const QMargins margins = status_cells_->layout()->contentsMargins();
    // Six cells have five gaps between them. With the margins of 2 and the spacing of 2 set in
    // build_status_bar this adds 5 * 2 + 2 + 2 + 16 = 30 to the cells' own widths. A cell added to
    // the bar has to join both the list above and this count.
    needed += 5 * status_cells_->layout()->spacing() + margins.left() + margins.right() + 16;
    // Set only when the sum has changed, because setting it may start the layout pass that is to
    // be avoided during a scan.
    if (needed != minimumWidth()) setMinimumWidth(needed);
}

// Both captions are tried on the button itself, so that its icon and style are counted in, and the
// one on show is put back afterwards. Captions that need 90 and 110 pixels give a minimum of 110,
// and the toolbar does not shift when a command starts or stops.
void MainWindow::fit_both_captions(QToolButton* button, Text start, Text stop) {
    const QString shown = button->text();
    button->setMinimumWidth(0);
    int width = 0;
    for (const Text caption : {start, stop}) {
        button->setText(tr_text(caption));
        width = std::max(width, button->sizeHint().width());
    }
    button->setText(shown);
    button->setMinimumWidth(width);
}

void MainWindow::fit_list_columns() {
    // The initial widths, widened where this font would cut a date, a status
    // word or the column's caption in the current language.
    const QFontMetrics metrics(list_->font());
    const QFontMetrics header_metrics(list_->horizontalHeader()->font());
    QStyle* style = list_->style();
    const int padding = 2 * style->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
    // A caption shares its section with the margins and the sort arrow.
    const int header_padding = 2 * style->pixelMetric(QStyle::PM_HeaderMargin) +
                               style->pixelMetric(QStyle::PM_HeaderMarkSize) + 12;
    int widths[FileListModel::kColumns] = {};
    for (int c = 0; c < FileListModel::kColumns - 1; ++c) {
        // A configured width of 0, as the Status bar's neighbour column 3 has, stands for the
        // header's default section size.
        const int initial = FileListModel::kColumnWidths[c] > 0 ? FileListModel::kColumnWidths[c]
                                                                : list_->horizontalHeader()->defaultSectionSize();
        const QString caption = file_model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        widths[c] = std::max(initial, header_metrics.horizontalAdvance(caption) + header_padding);
    }
    // Goes through the status words from status_error to status_very_good, which have to be
    // consecutive in Text, and makes column 2 fit the longest.
    for (int word = 0; word <= static_cast<int>(Text::status_very_good) - static_cast<int>(Text::status_error); ++word)
        widths[2] = std::max(widths[2], metrics.horizontalAdvance(tr_text(Text::status_error, word)) + padding);
    // Eights stand in for the digits as a wide sample, in the length of a date with hours and
    // minutes. Columns 4 and 5 show the dates.
    const int date_width = metrics.horizontalAdvance("8888-88-88 88:88") + padding;
    for (int c : {4, 5}) widths[c] = std::max(widths[c], date_width);
    // Tells the sectionResized handler that the widths set below are not the user's.
    fitting_columns_ = true;
    for (int c = 0; c < FileListModel::kColumns - 1; ++c) {
        caption_widths_[c] = widths[c];
        const int user = c < static_cast<int>(user_widths_.size()) ? user_widths_[static_cast<std::size_t>(c)] : 0;
        // A width the user dragged wins, even one that cuts the text. With none, the larger of
        // caption and contents counts: 120 for the caption and 180 for the contents give 180,
        // while a dragged 90 stays 90.
        list_->setColumnWidth(c, user > 0 ? user : std::max(widths[c], content_widths_[c]));
    }
    fitting_columns_ = false;
}

void MainWindow::fit_columns_to_contents() {
    // Each column as wide as its widest text among the first rows (so a
    // long list costs no more than a short one), never narrower than its
    // caption, and capped so that one long path cannot push the rest away.
    const QFontMetrics metrics(list_->font());
    QStyle* style = list_->style();
    const int padding = 2 * style->pixelMetric(QStyle::PM_FocusFrameHMargin) + 14;
    // Column 0 also draws a check box, which takes room beside the name.
    const int check = style->pixelMetric(QStyle::PM_IndicatorWidth) + 8;
    const int rows = std::min(file_model_->rowCount(), kFitRows);
    for (int c = 0; c < FileListModel::kColumns - 1; ++c) {
        int widest = 0;
        for (int r = 0; r < rows; ++r)
            widest = std::max(widest, metrics.horizontalAdvance(file_model_->index(r, c).data().toString()));
        // An empty list gives 0, which hands the width back to the caption and the initial value.
        // The cap holds for contents only: fit_list_columns takes the maximum afterwards, so a
        // wider caption still fits.
        content_widths_[c] = rows > 0 ? std::min(widest + padding + (c == 0 ? check : 0), kMaxFittedWidth) : 0;
    }
    fit_list_columns();
}

}  // namespace tallowin

namespace tallowin {

// The dialog proposes the first checked drive's device or image.
QString MainWindow::proposed_image_source() const {
    // Drives are tried in list order. A checked one with no source or an empty path is passed
    // over, and if none remains the dialog starts with an empty source.
    for (const DriveInfo& drive : session_.DriveList)
        if (const VolumeSource* from = session_.platform.source(drive.letter); drive.checked && from && !from->path.empty())
            return QString::fromStdString(from->path);
    return {};
}

void MainWindow::open_disk_image_dialog() {
    // The source has to be handed over first, because exec returns only when the dialog is closed.
    disk_image_dialog_->activate(proposed_image_source());
    disk_image_dialog_->exec();
}

}  // namespace tallowin
