#include "cli/cli_host.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>

#include <unistd.h>

#include "lang/named_answer.h"

namespace tallowin {
namespace {

volatile std::sig_atomic_t interrupt_requested = 0;

void on_interrupt(int) { interrupt_requested = 1; }

}  // namespace

CliHost::CliHost()
    : interactive_(::isatty(STDERR_FILENO) != 0), answers_(&std::cin), can_ask_(::isatty(STDIN_FILENO) != 0) {}

CliHost::CliHost(std::istream& answers)
    : interactive_(::isatty(STDERR_FILENO) != 0), answers_(&answers), can_ask_(true) {}

CliHost::~CliHost() { clear_progress(); }

void CliHost::install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void CliHost::out_text(std::string_view text, MessageKind, bool) {
    // A message box and its log line carry the same text: the line is enough here.
    clear_progress();
    std::cerr << text << '\n';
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
    // The question names the word to type in its own language ("JA", "ДА",
    // "はい"); that word in any case, or "yes", is the only yes.
    std::string word = named_answer(question);
    if (word.empty()) word = "yes";
    std::cerr << question << " [" << word << "/no] ";
    std::cerr.flush();
    std::string answer;
    const bool answered = static_cast<bool>(std::getline(*answers_, answer));
    if (answered && confirms(question, answer)) return true;
    if (!answered) std::cerr << '\n';
    std::cerr << "Not confirmed: only " << word << " (or yes) goes on; nothing was changed.\n";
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
