#pragma once
// The string table: every language's block of up to 116 strings, keyed by
// identifier (the language's base + the string's index).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

inline constexpr int32_t kEnglishBase = 10000;
inline constexpr int kStringsPerLanguage = 116;

// What the language column needs to know of one language.
struct LanguageInfo {
    int32_t base = 0;
    std::string code;         // short code, e.g. "de"
    std::string button;       // the language button's name
    int position = 0;         // position in the language column, top = 1
    std::string own_name;     // string 0 of the language's own block
};

// All languages compiled into the program, ordered by base.
const std::vector<LanguageInfo>& languages();

// The same languages in the order of the language column, top first.
const std::vector<LanguageInfo>& language_column();

// The language with this base, or with this code in any letter case.
std::optional<LanguageInfo> find_language(int32_t base);
std::optional<LanguageInfo> find_language(std::string_view code);

// The string with this identifier, or nullptr when the table holds none.
const std::string* string_table_entry(int32_t identifier);

}  // namespace tallowin
