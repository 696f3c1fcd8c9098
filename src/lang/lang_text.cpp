#include "lang/lang_text.h"

#include <limits>

#include "lang/language_table.h"

namespace tallowin {
namespace {

// An index outside the block would name a string of the next language's
// block (identifiers are base + index), so it has no text at all.
const std::string* block_entry(int32_t base, int index) {
    if (index < 0 || index >= kStringsPerLanguage) return nullptr;
    if (base > std::numeric_limits<int32_t>::max() - index) return nullptr;
    return string_table_entry(base + index);
}

}  // namespace

std::string lang_text(int32_t base, int index) {
    // A language may hold fewer strings than English; a missing or empty
    // string shows the English one rather than a blank control.
    if (const auto* own = block_entry(base, index); own && !own->empty()) return *own;
    if (const auto* english = block_entry(kEnglishBase, index)) return *english;
    return {};
}

}  // namespace tallowin
