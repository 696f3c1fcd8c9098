/*
 * Parses the embedded JSON language files into one table and answers the look-ups from it. The
 * first look-up reaches table(), which has load_table pass each file to load_file and then order
 * the languages; after that the table is constant. Strings are keyed by identifier, window texts
 * and type names by the language's base and a second key. The entry functions return a pointer
 * into the table or nullptr, and the text functions build on them to fall back to English.
 */
#include "lang/language_table.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "lang/language_files.h"
#include "lang/window_text.h"

namespace tallowin {
namespace {

struct Table {
    std::vector<LanguageInfo> languages;  // by base
    std::vector<LanguageInfo> column;     // by position
    std::map<int32_t, std::string> strings;
    std::map<std::pair<int32_t, int>, std::string> window_strings;  // (base, WindowText)
    // (base, English name) -> the file type's name in that language.
    std::map<std::pair<int32_t, std::string>, std::string, std::less<>> type_names;
};

[[noreturn]] void reject(std::string_view file_name, const std::string& problem) {
    throw std::runtime_error("language file " + std::string(file_name) + ": " + problem);
}

// Keys are plain decimal indices; "07" or " 7" would be a typo that silently
// lands on another string.
int parse_index(std::string_view file_name, const std::string& key) {
    int index = -1;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
    // from_chars takes a minus sign and stops at the first character that is no digit, so the end
    // is checked too. Printing the number again catches leading zeros: "07" gives 7, which prints
    // as "7". A key of "-1" passes here and fails the range test.
    const bool canonical = error == std::errc{} && end == key.data() + key.size() && std::to_string(index) == key;
    if (!canonical || index < 0 || index >= kStringsPerLanguage) reject(file_name, "bad string index \"" + key + "\"");
    return index;
}

void load_file(const EmbeddedLanguageFile& file, Table& table) {
    const auto doc = nlohmann::json::parse(*file.content);
    LanguageInfo info;
    info.base = doc.at("base").get<int32_t>();
    info.code = doc.at("code").get<std::string>();
    info.button = doc.at("button").get<std::string>();
    info.position = doc.at("position").get<int>();
    for (const auto& [key, value] : doc.at("strings").items()) {
        // With base 10000, key "5" becomes 10005 and the last allowed key, "115", becomes 10115.
        const int32_t identifier = info.base + parse_index(file.file_name, key);
        // Two blocks claiming one identifier would make one language show
        // the other's text.
        if (!table.strings.emplace(identifier, value.get<std::string>()).second)
            reject(file.file_name, "identifier " + std::to_string(identifier) + " is already taken");
    }
    if (const auto window = doc.find("window"); window != doc.end()) {
        for (const auto& [key, value] : window->items()) {
            // A misspelt name would leave its text unused and show English.
            const auto known = std::find(kWindowTextNames.begin(), kWindowTextNames.end(), key);
            if (known == kWindowTextNames.end()) reject(file.file_name, "unknown window text \"" + key + "\"");
            // The position in kWindowTextNames is used as the WindowText number, by which
            // window_table_entry looks up, so the names and the enum must keep the same order.
            const int id = static_cast<int>(known - kWindowTextNames.begin());
            table.window_strings[{info.base, id}] = value.get<std::string>();
        }
    }
    // These keys are not checked against a list; type_name_keys returns them as the file spells
    // them.
    if (const auto types = doc.find("types"); types != doc.end())
        for (const auto& [key, value] : types->items()) table.type_names[{info.base, key}] = value.get<std::string>();
    // String 0 has the base itself as its identifier, so this has to follow the loop over the
    // strings. Without a string 0 the name stays empty.
    if (auto own = table.strings.find(info.base); own != table.strings.end()) info.own_name = own->second;
    table.languages.push_back(std::move(info));
}

// The files are part of the program, so a malformed one is a build defect:
// it stops the program at the first look-up instead of showing garbage.
Table load_table() {
    Table table;
    for (const auto& file : embedded_language_files()) load_file(file, table);
    std::sort(table.languages.begin(), table.languages.end(),
              [](const LanguageInfo& a, const LanguageInfo& b) { return a.base < b.base; });
    table.column = table.languages;
    std::sort(table.column.begin(), table.column.end(),
              [](const LanguageInfo& a, const LanguageInfo& b) { return a.position < b.position; });
    return table;
}

// The static is built once, even when several threads arrive together. If loading throws, nothing
// is kept and the next call loads again.
const Table& table() {
    static const Table loaded = load_table();
    return loaded;
}

// Folds ASCII letters only, whatever the locale. Both ends are passed to std::equal, so lengths
// count too and "de" does not match "de-at".
bool same_code(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

const std::vector<LanguageInfo>& languages() { return table().languages; }

const std::vector<LanguageInfo>& language_column() { return table().column; }

std::optional<LanguageInfo> find_language(int32_t base) {
    for (const auto& language : languages())
        if (language.base == base) return language;
    return std::nullopt;
}

std::optional<LanguageInfo> find_language(std::string_view code) {
    for (const auto& language : languages())
        if (same_code(language.code, code)) return language;
    return std::nullopt;
}

const std::string* string_table_entry(int32_t identifier) {
    const auto& strings = table().strings;
    const auto found = strings.find(identifier);
    return found == strings.end() ? nullptr : &found->second;
}

const std::string* window_table_entry(int32_t base, WindowText id) {
    const auto& strings = table().window_strings;
    const auto found = strings.find({base, static_cast<int>(id)});
    return found == strings.end() ? nullptr : &found->second;
}

const std::string* type_name_entry(int32_t base, std::string_view english) {
    const auto& names = table().type_names;
    const auto found = names.find(std::pair<int32_t, std::string>{base, std::string(english)});
    return found == names.end() ? nullptr : &found->second;
}

// The map is ordered by base and then by name, so the keys come out sorted by their bytes.
std::vector<std::string> type_name_keys(int32_t base) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : table().type_names)
        if (key.first == base) keys.push_back(key.second);
    return keys;
}

// The key is itself the English name, so it serves as the fallback without a second look-up.
std::string type_name_text(int32_t base, std::string_view english) {
    if (const auto* own = type_name_entry(base, english); own && !own->empty()) return *own;
    return std::string(english);
}

// An empty text counts as missing here, as in type_name_text, but the English fallback is a table
// entry of its own and may be missing too.
std::string window_text(int32_t base, WindowText id) {
    if (const auto* own = window_table_entry(base, id); own && !own->empty()) return *own;
    if (const auto* english = window_table_entry(kEnglishBase, id)) return *english;
    return {};
}

}  // namespace tallowin
