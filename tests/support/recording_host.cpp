/*
 * Stores what the core reports in plain vectors and answers its questions from a queue that the
 * test fills beforehand.
 */
#include "support/recording_host.h"

namespace tallowin::testing {

void RecordingHost::out_text(std::string_view text, MessageKind kind, bool show_box) {
    lines.push_back({std::string(text), kind, show_box});
    events.emplace_back(text);
}

bool RecordingHost::pump_events() {
    ++pumps;
    // With stop_after_pumps at 3, the third call and each later one return true; a negative limit
    // never stops.
    return stop_after_pumps >= 0 && pumps >= stop_after_pumps;
}

bool RecordingHost::ask_yes_no(std::string_view question) {
    questions.emplace_back(question);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

std::vector<std::string> RecordingHost::texts() const {
    std::vector<std::string> result;
    for (const auto& line : lines) result.push_back(line.text);
    return result;
}

}  // namespace tallowin::testing
