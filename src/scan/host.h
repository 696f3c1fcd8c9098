#pragma once
// What the engines and commands may ask of the window they run under. The GUI,
// the command line and the tests each provide one.
#include <cstdint>
#include <string_view>

namespace tallowin {

enum class MessageKind { error, information, custom };

class Host {
public:
    virtual ~Host() = default;

    // Appends a line to the message log; with show_box set, first shows the
    // text in a modal box of that kind.
    virtual void out_text(std::string_view text, MessageKind kind, bool show_box) = 0;

    // The status bar's progress panel and its file-counter panel.
    virtual void set_progress_max(int64_t maximum) = 0;
    virtual void set_progress(int64_t position) = 0;
    virtual void set_file_counter(std::string_view text) = 0;

    // Lets the window handle pending input between units of work; a stop
    // request arrives here and is passed on through the returned flag.
    // Returns true when the user asked to stop.
    virtual bool pump_events() = 0;

    // A yes/no question; true for yes.
    virtual bool ask_yes_no(std::string_view question) = 0;
};

}  // namespace tallowin
