#pragma once
// Text from a volume on its way to a terminal. A deleted file's name may hold
// any character; ESC, BEL or CSI sequences in it would move the cursor,
// retitle the window or ring the bell instead of being read.
#include <string>
#include <string_view>

namespace tallowin {

// `text` with every C0 control (below 0x20), DEL and UTF-8-encoded C1
// control (U+0080 to U+009F) written out: "\x1b", "\x7f", "\u009b". Every
// other byte, invalid UTF-8 included, is kept.
std::string escape_controls(std::string_view text);

}  // namespace tallowin
