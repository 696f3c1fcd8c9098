#pragma once
// Localized texts: string `index` (0 to 115) of the language whose block
// starts at `base`, falling back to English, then to an empty text.
#include <cstdint>
#include <string>

#include "lang/text_id.h"

namespace tallowin {

std::string lang_text(int32_t base, int index);

inline std::string lang_text(int32_t base, Text id) { return lang_text(base, static_cast<int>(id)); }

}  // namespace tallowin
