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

void CliHost::out_text(std::string_view text, MessageKind kind, bool) {
    // A message box and its log line carry the same text: the line is enough here.
    if (kind == MessageKind::error) ++error_lines_;
    clear_progress();
    // One write per line: stderr is unbuffered, and a run of 100,000 files
    // logs 100,000 lines.
    std::string line = escape_controls_ ? escape_controls(text) : std::string(text);
    line += '\n';
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
}

void CliHost::set_progress_max(int64_t maximum) {
    maximum_ = maximum;
    draw_progress();
}

void CliHost::set_progress(int64_t position) {
    position_ = position;
    draw_progress();
}

void CliHost::set_file_counter(std::string_view text) {
    counter_ = text;
    if (progress_shown_) {
        drawn_percent_ = -1;
        draw_progress();
    }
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

void CliHost::draw_progress() {
    if (!interactive_ || maximum_ <= 0) return;
    const int percent = static_cast<int>(std::clamp<int64_t>(position_ * 100 / maximum_, 0, 100));
    if (percent == drawn_percent_) return;
    drawn_percent_ = percent;
    std::fprintf(stderr, "\r[%3d%%] %s\x1b[K", percent, counter_.c_str());
    std::fflush(stderr);
    progress_shown_ = true;
}

void CliHost::clear_progress() {
    if (!progress_shown_) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    progress_shown_ = false;
    drawn_percent_ = -1;
}

}  // namespace tallowin
