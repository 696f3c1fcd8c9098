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

namespace tallowin {

// The columns `text` (UTF-8) takes on a terminal: two for East Asian wide
// and full-width characters, none for combining marks and format characters,
// one for everything else (a byte that is not UTF-8 included, shown as one
// replacement character).
std::size_t display_width(std::string_view text);

// `text` cut to at most `width` columns, ending in "…" when it was cut;
// unchanged when it fits. Marks that combine with the last character kept
// stay with it.
std::string fit_width(std::string_view text, std::size_t width);

// The columns of the terminal on standard output, or 0 when it is not one
// (a pipe or a file: no text is cut there).
std::size_t terminal_columns();

}  // namespace tallowin
