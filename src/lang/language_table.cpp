#include "lang/language_table.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "lang/language_files.h"

namespace tallowin {
namespace {

struct Table {
    std::vector<LanguageInfo> languages;  // by base
    std::vector<LanguageInfo> column;     // by position
    std::map<int32_t, std::string> strings;
};

[[noreturn]] void reject(std::string_view file_name, const std::string& problem) {
    throw std::runtime_error("language file " + std::string(file_name) + ": " + problem);
}

// Keys are plain decimal indices; "07" or " 7" would be a typo that silently
// lands on another string.
int parse_index(std::string_view file_name, const std::string& key) {
    int index = -1;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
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
        const int32_t identifier = info.base + parse_index(file.file_name, key);
        // Two blocks claiming one identifier would make one language show
        // the other's text.
        if (!table.strings.emplace(identifier, value.get<std::string>()).second)
            reject(file.file_name, "identifier " + std::to_string(identifier) + " is already taken");
    }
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

const Table& table() {
    static const Table loaded = load_table();
    return loaded;
}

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

}  // namespace tallowin
