#pragma once
// The command line's host: log lines on stderr, a progress indicator only
// when stderr is a terminal (redrawn at most ten times a second), Ctrl-C as
// the Stop button.
#include <chrono>
#include <string>

#include "core/host.h"

namespace tallowin {

class CliHost final : public Host {
public:
    CliHost();
    // Reads the answers to questions from `answers` (a terminal or not).
    explicit CliHost(std::istream& answers);
    ~CliHost() override;

    void out_text(std::string_view text, MessageKind kind, bool show_box) override;
    void set_progress_max(int64_t maximum) override;
    void set_progress(int64_t position) override;
    void set_file_counter(std::string_view text) override;
    void set_batch_files(int64_t done, int64_t total) override;
    void set_progress_text(std::string_view text) override;
    bool pump_events() override;
    bool ask_yes_no(std::string_view question) override;
    // A run ended: its progress line goes, before any summary is printed.
    void enable_all(bool) override { clear_progress(); }
    void enable_all_u() override { clear_progress(); }
    void enable_all_w() override { clear_progress(); }

    // The word that answers yes besides "yes" itself, in any case: the one
    // the wipe question names in the chosen language ("JA", "ДА", "はい").
    void set_answer_word(std::string word) { answer_word_ = std::move(word); }

    // Answers every question with yes (the command line's --yes).
    void set_assume_yes(bool yes) { assume_yes_ = yes; }

    // --quiet: only error lines reach standard error, and no progress.
    static void set_quiet(bool quiet);
    static bool quiet();

    // Installs the Ctrl-C handler that turns an interrupt into a stop request.
    static void install_interrupt_handler();
    // Whether Ctrl-C was pressed since the program started.
    static bool interrupted();

    // The error lines logged so far ("Cannot load MFT", an open or read
    // error): a drive whose scan logged one was not read whole.
    int64_t error_lines() const { return error_lines_; }

    // Control characters in names read from a volume would drive the
    // terminal: on a terminal they are shown as \x1b, \u009b.
    void set_escape_controls(bool escape) { escape_controls_ = escape; }

    // The progress line as it would be drawn now: "[ 42%] Files: 1234",
    // with the rate and the time left once a run has gone on a few seconds;
    // during a pass with a line of its own, "[ 42%] " and that line.
    std::string progress_line(std::chrono::steady_clock::time_point now) const;

private:
    void draw_progress(bool force = false);
    void clear_progress();

    bool interactive_;
    int64_t maximum_ = 100;
    int64_t position_ = 0;
    std::string counter_;
    std::string pass_text_;  // a long pass's own line (the deep scan's), shown instead of the counter
    std::string shown_line_;  // the progress line as last drawn
    int64_t batch_done_ = -1;  // files of an undelete run, -1 outside one
    int64_t batch_total_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn_at_{};
    bool progress_shown_ = false;
    bool assume_yes_ = false;
    std::string answer_word_ = "yes";
    std::istream* answers_;
    bool can_ask_;
    int64_t error_lines_ = 0;
    bool escape_controls_;
};

}  // namespace tallowin
