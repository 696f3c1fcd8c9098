#include "cli/cli_host.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

#include "cli/terminal_text.h"
#include "lang/named_answer.h"

namespace tallowin {
namespace {

volatile std::sig_atomic_t interrupt_requested = 0;
bool quiet_run = false;

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// The rate and the time left are shown once a run has gone on this long.
constexpr auto kEstimateAfter = std::chrono::seconds(3);

// "0:42", "12:05", "1:02:03".
std::string clock_text(int64_t seconds) {
    char buffer[32];
    if (seconds >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return buffer;
}

void on_interrupt(int) { interrupt_requested = 1; }

}  // namespace

CliHost::CliHost()
    : interactive_(::isatty(STDERR_FILENO) != 0),
      answers_(&std::cin),
      can_ask_(::isatty(STDIN_FILENO) != 0),
      escape_controls_(interactive_) {}

CliHost::CliHost(std::istream& answers)
    : interactive_(::isatty(STDERR_FILENO) != 0), answers_(&answers), can_ask_(true), escape_controls_(interactive_) {}

CliHost::~CliHost() { clear_progress(); }

void CliHost::install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool CliHost::interrupted() { return interrupt_requested != 0; }

void CliHost::set_quiet(bool quiet) { quiet_run = quiet; }

bool CliHost::quiet() { return quiet_run; }

void CliHost::out_text(std::string_view text, MessageKind kind, bool) {
    // A message box and its log line carry the same text: the line is enough here.
    if (kind == MessageKind::error) ++error_lines_;
    if (quiet_run && kind != MessageKind::error) return;
    // One write per line: stderr is unbuffered, and a run of 100,000 files
    // logs 100,000 lines. The progress line stays below the log: the line
    // takes its place and it is shown again as it was last drawn (its text
    // changes at most ten times a second).
    std::string line = progress_shown_ ? "\r\x1b[K" : "";
    line += escape_controls_ ? escape_controls(text) : std::string(text);
    line += '\n';
    if (progress_shown_ && !interrupted()) line += shown_line_;
    else progress_shown_ = false;
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
}

void CliHost::set_progress_max(int64_t maximum) {
    // A new run (a drive's scan, an undelete): its own clock for the estimate.
    maximum_ = maximum;
    started_ = std::chrono::steady_clock::now();
    batch_done_ = -1;
    draw_progress();
}

void CliHost::set_progress(int64_t position) {
    position_ = position;
    draw_progress();
}

void CliHost::set_file_counter(std::string_view text) {
    counter_ = text;
    draw_progress();
}

void CliHost::set_batch_files(int64_t done, int64_t total) {
    batch_done_ = done;
    batch_total_ = total;
    draw_progress(done == 0);
}

void CliHost::set_progress_text(std::string_view text) {
    pass_text_ = text;
    if (pass_text_.empty()) clear_progress();
    else draw_progress();
}

bool CliHost::pump_events() { return interrupt_requested != 0; }

bool CliHost::ask_yes_no(std::string_view question) {
    if (assume_yes_) return true;
    if (!can_ask_) return false;
    clear_progress();
    // The word is set by the command, not read from the question: a
    // question that shows a path could otherwise name "USB" as its answer.
    const std::string& word = answer_word_;
    std::cerr << question << " [" << word << "/no] ";
    std::cerr.flush();
    std::string answer;
    const bool answered = static_cast<bool>(std::getline(*answers_, answer));
    if (answered && confirms(word, answer)) return true;
    if (!answered) std::cerr << '\n';
    // confirms("", word) is true when the word is "yes" itself in some case.
    std::cerr << "Not confirmed: the answer to go on is " << word << (confirms("", word) ? "" : " (or yes)") << ".\n";
    return false;
}

std::string CliHost::progress_line(std::chrono::steady_clock::time_point now) const {
    const double fraction =
        maximum_ > 0 ? std::clamp(static_cast<double>(position_) / static_cast<double>(maximum_), 0.0, 1.0) : 0.0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "[%3d%%] ", static_cast<int>(fraction * 100.0));
    std::string line = buffer;
    // The pass says its own rate and time left.
    if (!pass_text_.empty()) return line + pass_text_;
    if (batch_done_ >= 0) line += std::to_string(batch_done_) + "/" + std::to_string(batch_total_) + " files";
    else line += counter_;
    const auto elapsed = std::chrono::duration<double>(now - started_).count();
    if (now - started_ >= kEstimateAfter && fraction > 0.0 && fraction < 1.0) {
        if (batch_done_ > 0) {
            std::snprintf(buffer, sizeof buffer, ", %.1f files/s", static_cast<double>(batch_done_) / elapsed);
            line += buffer;
        }
        const double left = elapsed * (1.0 - fraction) / fraction;
        line += ", about " + clock_text(static_cast<int64_t>(left + 0.5)) + " left";
    }
    return line;
}

void CliHost::draw_progress(bool force) {
    // After Ctrl-C the run only winds down: no bar that runs on to 100 %.
    if (!interactive_ || quiet_run || maximum_ <= 0) return;
    if (interrupted()) {
        clear_progress();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - drawn_at_ < kRedrawEvery) return;
    drawn_at_ = now;
    shown_line_ = escape_controls(progress_line(now)) + "\x1b[K";
    const std::string line = "\r" + shown_line_;
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    progress_shown_ = true;
}

void CliHost::clear_progress() {
    if (!progress_shown_) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    progress_shown_ = false;
}

}  // namespace tallowin
