#pragma once
// A host that keeps every call, so tests can assert the exact log, the
// progress drawn and the questions asked.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/host.h"

namespace tallowin::testing {

struct LoggedLine {
    std::string text;
    MessageKind kind;
    bool box;
};

class RecordingHost : public Host {
public:
    void out_text(std::string_view text, MessageKind kind, bool show_box) override;
    void set_progress_max(int64_t maximum) override { progress_max.push_back(maximum); }
    void set_progress(int64_t position) override { progress.push_back(position); }
    void set_file_counter(std::string_view text) override { counters.emplace_back(text); }
    bool pump_events() override;
    bool ask_yes_no(std::string_view question) override;

    void disable_all() override { events.emplace_back("[disable_all]"); }
    void enable_all(bool files_found) override {
        events.emplace_back(files_found ? "[enable_all files]" : "[enable_all none]");
    }
    void disable_all_u() override { events.emplace_back("[disable_all_u]"); }
    void enable_all_u() override { events.emplace_back("[enable_all_u]"); }
    void disable_all_w() override { events.emplace_back("[disable_all_w]"); }
    void enable_all_w() override { events.emplace_back("[enable_all_w]"); }
    void clear_folder_tree() override { events.emplace_back("[clear_folder_tree]"); }
    void add_drive_node(char letter) override { events.push_back(std::string("[add_drive_node ") + letter + "]"); }
    void set_folder_tree() override { events.emplace_back("[set_folder_tree]"); }
    void set_types_tree() override { events.emplace_back("[set_types_tree]"); }
    void set_list_rows(int32_t rows) override {
        list_rows = rows;
        events.push_back("[rows " + std::to_string(rows) + "]");
    }
    void refresh_list() override { events.emplace_back("[refresh_list]"); }
    void show_total_size(std::string_view text) override {
        total_size = text;
        events.push_back("[total " + std::string(text) + "]");
    }
    void hide_total_size() override {
        total_size.reset();
        events.emplace_back("[total hidden]");
    }

    // The log texts alone, in order.
    std::vector<std::string> texts() const;

    std::vector<LoggedLine> lines;
    // Log texts and window-state calls ("[disable_all]", "[rows 12]", ...)
    // in the order they came.
    std::vector<std::string> events;
    int32_t list_rows = -1;
    std::optional<std::string> total_size;  // the label's text while shown
    std::vector<int64_t> progress_max;
    std::vector<int64_t> progress;
    std::vector<std::string> counters;
    std::vector<std::string> questions;
    std::deque<bool> answers;  // answers to give, in order; "no" once empty
    long pumps = 0;
    long stop_after_pumps = -1;  // a stop request from this pump on; -1 = never
};

}  // namespace tallowin::testing
