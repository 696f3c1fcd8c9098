/*
 * Passes what the running commands report on to the main window: log lines, message boxes,
 * progress, trees and list. A disable call opens a command's run and the matching enable call
 * closes it; in between, error boxes are limited to one per drive. Once a stop is requested, the
 * progress bar no longer moves. Boxes and questions go through two replaceable functions, set up
 * in the constructor.
 */
#include "app/gui_host.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "app/main_window.h"

namespace tallowin {

GuiHost::GuiHost(MainWindow& window) : window_(window) {
    show_box = [this](const QString& text, MessageKind kind) {
        const QString title = QCoreApplication::applicationName();
        if (kind == MessageKind::error)
            QMessageBox::critical(&window_, title, text.trimmed());
        else if (kind == MessageKind::information)
            QMessageBox::information(&window_, title, text.trimmed());
        else
            QMessageBox::warning(&window_, title, text.trimmed());
    };
    ask = [this](const QString& question) {
        // The buttons carry the words the questions name ("Press YES").
        QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question,
                        QMessageBox::Yes | QMessageBox::No, &window_);
        // Enter alone answers No, so a question is agreed to only by choosing Yes.
        box.setDefaultButton(QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(window_.window_tr(WindowText::yes_button));
        box.button(QMessageBox::No)->setText(window_.window_tr(WindowText::no_button));
        return box.exec() == QMessageBox::Yes;
    };
}

// The insertion succeeds only the first time a drive number is seen. Errors on drives 2, 2 and 3
// thus give a box for the first and the third; warnings and information are not counted.
bool GuiHost::box_allowed(MessageKind kind) {
    if (!command_running_ || kind != MessageKind::error) return true;
    return boxed_drives_.insert(window_.session().CurrentDrive).second;
}

void GuiHost::command_starts() {
    command_running_ = true;
    // Forgotten at each start, so that a new run may show a box again for a drive that failed in
    // the last one.
    boxed_drives_.clear();
    run_starts();
}

void GuiHost::pumping(bool on) { window_.set_pumping(on); }

void GuiHost::out_text(std::string_view text, MessageKind kind, bool box) {
    const QString line = qt_text(text);
    // box_allowed is asked only when a box is wanted, since asking uses up the drive's one box.
    // The line reaches the log either way, after the box is closed.
    if (box && box_allowed(kind) && show_box) show_box(line, kind);
    window_.append_log(line);
}

// A stopped run's bar stays where the work stopped: the engines' and
// commands' closing "100 %" is not shown.
bool GuiHost::progress_frozen() const { return stop_passed() || window_.session().StopRequested; }

void GuiHost::set_progress_max(int64_t maximum) {
    if (progress_frozen()) return;
    // Kept because set_progress hands the window the position together with this maximum.
    progress_max_ = maximum;
    window_.set_progress(0, progress_max_);
}

void GuiHost::set_progress(int64_t position) {
    if (progress_frozen()) return;
    window_.set_progress(position, progress_max_);
}

void GuiHost::set_file_counter(std::string_view text) { window_.set_file_counter(qt_text(text)); }

void GuiHost::set_progress_text(std::string_view text) {
    // An empty text still passes after a stop, so the cell can be cleared.
    if (!text.empty() && progress_frozen()) return;
    window_.set_progress_text(qt_text(text));
}

// Without an ask function the answer is no.
bool GuiHost::ask_yes_no(std::string_view question) { return ask && ask(qt_text(question)); }

void GuiHost::disable_all() {
    command_starts();
    window_.window_state(true, RunningCommand::scan, false);
}
void GuiHost::enable_all(bool files_found) {
    command_running_ = false;
    window_.window_state(false, RunningCommand::scan, files_found);
}
void GuiHost::disable_all_u() {
    command_starts();
    window_.window_state(true, RunningCommand::undelete, false);
}
void GuiHost::enable_all_u() {
    command_running_ = false;
    window_.window_state(false, RunningCommand::undelete, true);
}
void GuiHost::disable_all_w() {
    command_starts();
    window_.window_state(true, RunningCommand::wipe, false);
}
void GuiHost::enable_all_w() {
    command_running_ = false;
    window_.window_state(false, RunningCommand::wipe, true);
}

void GuiHost::clear_folder_tree() { window_.folder_tree_changed(); }
void GuiHost::add_drive_node(char) { window_.folder_tree_changed(); }
void GuiHost::set_folder_tree() { window_.folder_tree_changed(); }
void GuiHost::set_types_tree() { window_.types_tree_changed(); }
void GuiHost::set_list_rows(int32_t rows) { window_.list_rows_changed(rows); }
void GuiHost::refresh_list() { window_.list_refresh(); }
void GuiHost::show_total_size(std::string_view text) { window_.show_total(qt_text(text)); }
void GuiHost::hide_total_size() { window_.hide_total(); }

}  // namespace tallowin
