#pragma once
// The window's host: the log and its message boxes, the status bar, the
// event pump with the Stop request, the yes/no question, and the window
// states around the long commands, all forwarded to the main window.
#include <functional>
#include <set>

#include <QString>

#include "app/pumping_host.h"

namespace tallowin {

class MainWindow;

class GuiHost final : public PumpingHost {
public:
    explicit GuiHost(MainWindow& window);

    void out_text(std::string_view text, MessageKind kind, bool show_box) override;
    void set_progress_max(int64_t maximum) override;
    void set_progress(int64_t position) override;
    void set_file_counter(std::string_view text) override;
    void set_progress_text(std::string_view text) override;
    bool ask_yes_no(std::string_view question) override;

    void disable_all() override;
    void enable_all(bool files_found) override;
    void disable_all_u() override;
    void enable_all_u() override;
    void disable_all_w() override;
    void enable_all_w() override;
    void clear_folder_tree() override;
    void add_drive_node(char letter) override;
    void set_folder_tree() override;
    void set_types_tree() override;
    void set_list_rows(int32_t rows) override;
    void refresh_list() override;
    void show_total_size(std::string_view text) override;
    void hide_total_size() override;

    // Where boxes and questions go; tests replace them to answer and record.
    std::function<void(const QString& text, MessageKind kind)> show_box;
    std::function<bool(const QString& question)> ask;

private:
    // While a command runs, an error box is shown once per drive; further
    // errors of that drive go to the log only.
    bool box_allowed(MessageKind kind);
    void command_starts();
    bool progress_frozen() const;
    void pumping(bool on) override;

    MainWindow& window_;
    bool command_running_ = false;
    std::set<int32_t> boxed_drives_;
    int64_t progress_max_ = 100;
};

}  // namespace tallowin
