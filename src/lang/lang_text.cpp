#include "lang/lang_text.h"

#include "lang/language_table.h"

namespace tallowin {

std::string lang_text(int32_t base, int index) {
    // A language may hold fewer strings than English; a missing or empty
    // string shows the English one rather than a blank control.
    if (const auto* own = string_table_entry(base + index); own && !own->empty()) return *own;
    if (const auto* english = string_table_entry(kEnglishBase + index)) return *english;
    return {};
}

}  // namespace tallowin
