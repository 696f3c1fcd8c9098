#pragma once
// Text from UTF-16 on-disk names and version strings.
#include <string>
#include <string_view>

namespace tallowin {

// UTF-16 to the UTF-8 code page, up to the first zero unit. An unpaired
// surrogate has no character and becomes "?".
std::string wide_to_ansi(std::u16string_view text);

}  // namespace tallowin
