#pragma once
// The main window: toolbar, the Drives/Types/Folders panels, the language
// strip, the file list with its target-folder strip, the Status/Preview area
// and the six-panel status bar. It owns the Session and Workspace the core
// works on; long commands run inside its click handlers.
#include <functional>
#include <memory>
#include <vector>
#include <optional>

#include <QImage>
#include <QMainWindow>
#include <QStringList>

#include "app/app_settings.h"
#include "app/drive_list.h"
#include "app/gui_host.h"
#include "commands/workspace.h"
#include "core/session.h"
#include "lang/text_id.h"
#include "lang/window_text.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolBox;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QVBoxLayout;
class QUrl;

namespace tallowin {

class CleanDiskDialog;
class DiskImageDialog;
struct DumpBlock;
class CoreTreeModel;
class FilterDialog;
class FileListModel;

// The Ctrl+letter chord that toggles administrator mode.
inline constexpr int kAdminChordKey = Qt::Key_M;

// Widths of the status bar's cells.
inline constexpr int kVersionWidth = 100;
inline constexpr int kFilterWidth = 100;
inline constexpr int kFilesWidth = 95;
inline constexpr int kStopWidth = 40;
// The language column's width, unless its header word needs more.
inline constexpr int kLanguageStripWidth = 34;

class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    struct Options {
        DriveSources drives;
        QStringList images;  // listed after the devices; checked instead of C when given
    };

    MainWindow(AppSettings& settings, Options options, QWidget* parent = nullptr);
    ~MainWindow() override;

    Session& session() { return session_; }
    Workspace& workspace() { return workspace_; }
    GuiHost& host() { return host_; }
    FileListModel& file_model() { return *file_model_; }
    CoreTreeModel& folder_model() { return *folder_model_; }
    CoreTreeModel& types_model() { return *types_model_; }
    DriveListBuilder& drive_builder() { return drives_; }

    // The first activation's steps: settings, language, administrator mode,
    // the start-up line. Later calls do nothing.
    void first_activation();

    // The commands behind the buttons.
    void start_scan();
    void start_undelete();
    void start_wipe();
    void stop();

    // The drive list rebuilt from the system (Refresh).
    void draw_drives();
    // "Add disk image...": the image as the next letter.
    void add_image(const QString& path);

    // The file list's clicks, with the row and column clicked.
    void list_cell_clicked(int row, int column, bool shift);

    // The administrator dumps: "Read selected MFT" and "Read 1st Sector".
    void read_selected_mft();
    void read_first_sectors();
    // Where the dumps ask for a file name (empty: cancelled); tests answer it.
    std::function<QString(const QString& caption)> choose_save_file;

    // The administrator chord.
    void toggle_admin_mode();
    bool admin_mode() const { return !saved_title_.isEmpty(); }

    bool preview_mode() const { return preview_mode_; }
    // The status mode of the area below the list (the log).
    void show_status_mode();
    // The preview of the selected row (or the "No files to preview" box).
    void show_preview_mode();

    // The "Total file size" label.
    bool total_visible() const;
    QString total_text() const;

    // Called by the host.
    void append_log(const QString& line);
    void set_progress(int64_t position, int64_t maximum);
    void set_file_counter(const QString& text);
    void window_state(bool running, RunningCommand command, bool files_found);
    void folder_tree_changed();
    void types_tree_changed();
    void list_rows_changed(int rows);
    void list_refresh();
    void show_total(const QString& html);
    void hide_total();
    void set_pumping(bool on) { pumping_ = on; }

    // Makes the language whose block starts at `base` current, rewrites
    // every caption of the window, the filter dialog and the hooked
    // dialogs, and keeps the choice in the settings (English by removing it).
    void set_language(int32_t base);

    // A text of the window's own table in the current language.
    QString window_tr(WindowText id) const;

    // Windows of their own (the dialogs) rewrite their captions after the
    // main window's when the language changes.
    void add_retranslate_hook(std::function<void()> hook) { retranslate_hooks_.push_back(std::move(hook)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString tr_text(Text id) const;
    QString tr_text(Text first, int offset) const;
    void build_language_buttons(QVBoxLayout* column);
    void build_toolbar();
    QWidget* build_left_panel();
    QWidget* build_right_panel();
    void build_status_bar();
    void build_menus();
    void retranslate();
    void set_result_panels_visible(bool visible);
    // A status-bar cell keeps its width, or takes what its text needs.
    static void fit_to_text(QWidget* cell, int width);
    void set_target_folder(const QString& folder);
    void on_drive_clicked();
    void set_all_drives(int how);  // 1 check, 0 uncheck, -1 reverse
    void on_row_selected();
    void preview_file(const FileInfo& file);
    void on_folder_node(const QModelIndex& index);
    void on_type_node(const QModelIndex& index);
    void on_panel_changed(int page);
    void sort_by(int key, bool from_header);
    void show_sort_indicator();
    // The combo box went back to "None" (a scan, a language): no arrow.
    void forget_sort();
    void update_status_header();
    void open_help();
public:
    // A web page, a mail link, a folder or a file opened by the desktop; a
    // box with the address when nothing opens it.
    void open_address(const QUrl& address);
    // Where addresses are opened (tests answer it); QDesktopServices by default.
    std::function<bool(const QUrl&)> open_url;
private:
    bool confirm_same_volume();
    // Start Undelete and Start Wipe (and their menu items) are enabled while
    // a finding is checked.
    void update_batch_buttons();
    // A line for each image the drive list left out, and why.
    void log_rejected_images();
    void expand_tree(QTreeView* view, CoreTreeModel& model, const TreeModel& tree);
    QString drive_display_text(const DriveInfo& drive) const;
    QString drive_hint(const DriveInfo& drive) const;
    void show_preview_image();
    void show_preview_notice(const QString& notice);
    void after_command();
    QString ask_save_file(const QString& caption);
    void save_dump(const DumpBlock& block, const QString& caption);
    void fit_list_columns();
    void fit_columns_to_contents();
    void keep_status_cells_apart();
    void fit_both_captions(QToolButton* button, Text start, Text stop);
    // The deep scan's options as the box and the carve menu set them.
    void read_deep_scan_options();
public:
    // A long pass's own line on the progress bar (the deep scan's); empty
    // gives the bar back its percentage.
    void set_progress_text(const QString& text);
private:

    AppSettings& settings_;
    Options options_;
    GuiHost host_;
    Session session_;
    Workspace workspace_;
    DriveListBuilder drives_;
    std::unique_ptr<FileListModel> file_model_;
    std::unique_ptr<CoreTreeModel> folder_model_;
    std::unique_ptr<CoreTreeModel> types_model_;

    std::vector<std::function<void()>> retranslate_hooks_;
    FilterDialog* filter_dialog_ = nullptr;
    std::vector<QToolButton*> language_buttons_;
    bool activated_ = false;
    bool preview_mode_ = false;
    bool pumping_ = false;
    bool updating_panels_ = false;
    bool close_pending_ = false;
    static constexpr int kFitRows = 2000;
    static constexpr int kMaxFittedWidth = 420;
    bool fitting_columns_ = false;
    std::vector<int> user_widths_;
    int caption_widths_[7] = {};
    int content_widths_[7] = {};
    int sort_key_ = 0;
    bool sort_reversed_ = false;
    QImage preview_image_;
    QString saved_title_;
    QString documents_;

    // Toolbar.
    QToolButton* start_button_ = nullptr;
    QCheckBox* deep_scan_box_ = nullptr;   // a deep pass after each drive's scan
    QToolButton* carve_button_ = nullptr;  // its menu of the types the carver looks for
    QMenu* carve_menu_ = nullptr;
    QToolButton* undelete_button_ = nullptr;
    QToolButton* filter_button_ = nullptr;
    QToolButton* update_button_ = nullptr;
    QToolButton* help_button_ = nullptr;
    QToolButton* clean_button_ = nullptr;
    CleanDiskDialog* clean_dialog_ = nullptr;
    DiskImageDialog* disk_image_dialog_ = nullptr;
    QToolButton* wipe_button_ = nullptr;
    QAction* wipe_tool_action_ = nullptr;
    QAction* clean_tool_action_ = nullptr;
    QLabel* donation_label_ = nullptr;
    // Left.
    QWidget* left_panel_ = nullptr;
    QToolBox* nav_ = nullptr;
    QWidget* drives_page_ = nullptr;
    QWidget* types_page_ = nullptr;
    QWidget* folders_page_ = nullptr;
    QGroupBox* drives_section_ = nullptr;
    QTreeWidget* drive_tree_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QLabel* site_label_ = nullptr;
    QLabel* mail_label_ = nullptr;
    QTreeView* types_view_ = nullptr;
    QTreeView* folder_view_ = nullptr;
    QWidget* lang_strip_ = nullptr;
    QLabel* lang_header_ = nullptr;
    // Right.
    QLabel* files_header_ = nullptr;
    QLabel* sort_label_ = nullptr;
    QComboBox* sort_combo_ = nullptr;
    QTableView* list_ = nullptr;
    QCheckBox* keep_folder_ = nullptr;
    QLabel* target_caption_ = nullptr;
    QLineEdit* target_edit_ = nullptr;
    QToolButton* browse_button_ = nullptr;
    QLabel* open_label_ = nullptr;
    QLabel* total_label_ = nullptr;
    QLabel* status_header_ = nullptr;
    QStackedWidget* bottom_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QLabel* preview_text_ = nullptr;
    QLabel* preview_picture_ = nullptr;
    QPlainTextEdit* preview_body_ = nullptr;  // a text's beginning, or the hex view
    // Status bar.
    QWidget* status_cells_ = nullptr;
    QLabel* version_panel_ = nullptr;
    QLabel* filter_panel_ = nullptr;
    QLabel* files_panel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QLabel* text_panel_ = nullptr;
    // Menus.
    QMenu* drives_menu_ = nullptr;
    QMenu* list_menu_ = nullptr;
    QAction* select_all_drives_ = nullptr;
    QAction* unselect_all_drives_ = nullptr;
    QAction* reverse_drives_ = nullptr;
    QAction* add_image_ = nullptr;
    QAction* create_image_ = nullptr;
    QAction* undelete_selected_ = nullptr;
    QAction* wipe_selected_ = nullptr;
    QAction* read_mft_ = nullptr;
    QAction* read_first_sector_ = nullptr;
    QAction* admin_separator_ = nullptr;
    QAction* admin_separator2_ = nullptr;
    QAction* n2_separator_ = nullptr;
    QAction* select_all_files_ = nullptr;
    QAction* unselect_all_files_ = nullptr;
    QAction* reverse_files_ = nullptr;

public:
    // The six administrator menu items and the Start Wipe button, for tests.
    std::vector<QAction*> admin_actions() const;
    bool wipe_button_visible() const;
    bool clean_button_visible() const;
    CleanDiskDialog& clean_dialog() const { return *clean_dialog_; }
    DiskImageDialog& disk_image_dialog() const { return *disk_image_dialog_; }
    void open_disk_image_dialog();
    QString proposed_image_source() const;
    QTableView* list_view() const { return list_; }
    QTreeWidget* drive_tree() const { return drive_tree_; }
    QPlainTextEdit* log_view() const { return log_; }
    QLabel* preview_text() const { return preview_text_; }
    QLabel* preview_picture() const { return preview_picture_; }
    QPlainTextEdit* preview_body() const { return preview_body_; }
    QLabel* status_header() const { return status_header_; }
    QGroupBox* drives_section() const { return drives_section_; }
    QLineEdit* target_edit() const { return target_edit_; }
    QCheckBox* keep_folder() const { return keep_folder_; }
    QToolButton* start_button() const { return start_button_; }
    QCheckBox* deep_scan_box() const { return deep_scan_box_; }
    QToolButton* carve_button() const { return carve_button_; }
    QMenu* carve_menu() const { return carve_menu_; }
    QToolButton* undelete_button() const { return undelete_button_; }
    QPushButton* stop_button() const { return stop_button_; }
    QToolBox* navigation() const { return nav_; }
    QComboBox* sort_combo() const { return sort_combo_; }
    FilterDialog* filter_dialog() const { return filter_dialog_; }
    QToolButton* filter_button() const { return filter_button_; }
    const std::vector<QToolButton*>& language_buttons() const { return language_buttons_; }
    QLabel* language_header() const { return lang_header_; }
    QLabel* filter_panel() const { return filter_panel_; }
    QLabel* files_panel() const { return files_panel_; }
    QAction* add_image_action() const { return add_image_; }
    QAction* create_image_action() const { return create_image_; }
    bool sort_reversed() const { return sort_reversed_; }
};

}  // namespace tallowin
