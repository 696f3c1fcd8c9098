#pragma once
// A host that keeps every call, so tests can assert the exact log, the
// progress drawn and the questions asked.
#include <deque>
#include <string>
#include <vector>

#include "scan/host.h"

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

    // The log texts alone, in order.
    std::vector<std::string> texts() const;

    std::vector<LoggedLine> lines;
    std::vector<int64_t> progress_max;
    std::vector<int64_t> progress;
    std::vector<std::string> counters;
    std::vector<std::string> questions;
    std::deque<bool> answers;  // answers to give, in order; "no" once empty
    long pumps = 0;
    long stop_after_pumps = -1;  // a stop request from this pump on; -1 = never
};

}  // namespace tallowin::testing
