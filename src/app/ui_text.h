#pragma once
// Texts of the string tables as the window shows them. The window keeps its
// left-to-right layout in every language; in the right-to-left languages
// (Hebrew, Arabic) a caption that ends in a mark gets a right-to-left mark
// after it, so that a closing ":", "...", "." or "?" belongs to the
// right-to-left text and shows at its left end, where a reader expects it.
#include <cstdint>
#include <string>

#include <QString>

namespace tallowin {

// Whether the language whose block starts at `base` is written right to left.
bool right_to_left(int32_t base);

// `text` (UTF-8) for a control of the window in that language.
QString ui_text(int32_t base, const std::string& text);

}  // namespace tallowin
