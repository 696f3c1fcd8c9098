#pragma once
// Where the volume layer sends its messages ("Open disk error - 13", range
// checks). The host of the window, the command line or the tests implements
// it, so this layer needs nothing above it.
#include <string_view>

namespace tallowin {

enum class MessageKind { error, information, custom };

class MessageSink {
public:
    virtual ~MessageSink() = default;

    // Appends a line to the message log; with show_box set, first shows the
    // text in a modal box of that kind.
    virtual void out_text(std::string_view text, MessageKind kind, bool show_box) = 0;
};

}  // namespace tallowin
