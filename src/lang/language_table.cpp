#include "lang/language_table.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "lang/language_files.h"

namespace tallowin {
namespace {

struct Table {
    std::vector<LanguageInfo> languages;
    std::map<int32_t, std::string> strings;
};

// The files are part of the program, so a malformed one is a build defect:
// it stops the program at the first look-up instead of showing garbage.
Table load_table() {
    Table table;
    for (const auto& file : embedded_language_files()) {
        const auto doc = nlohmann::json::parse(*file.content);
        LanguageInfo info;
        info.base = doc.at("base").get<int32_t>();
        info.code = doc.at("code").get<std::string>();
        info.button = doc.at("button").get<std::string>();
        info.position = doc.at("position").get<int>();
        for (const auto& [key, value] : doc.at("strings").items()) {
            const int index = std::stoi(key);
            if (index < 0 || index >= kStringsPerLanguage)
                throw std::runtime_error("string index out of range in " + std::string(file.file_name));
            table.strings[info.base + index] = value.get<std::string>();
        }
        if (auto own = table.strings.find(info.base); own != table.strings.end()) info.own_name = own->second;
        table.languages.push_back(std::move(info));
    }
    std::sort(table.languages.begin(), table.languages.end(),
              [](const LanguageInfo& a, const LanguageInfo& b) { return a.base < b.base; });
    return table;
}

const Table& table() {
    static const Table loaded = load_table();
    return loaded;
}

}  // namespace

const std::vector<LanguageInfo>& languages() { return table().languages; }

std::optional<LanguageInfo> find_language(int32_t base) {
    for (const auto& language : languages())
        if (language.base == base) return language;
    return std::nullopt;
}

std::optional<LanguageInfo> find_language(std::string_view code) {
    for (const auto& language : languages())
        if (language.code == code) return language;
    return std::nullopt;
}

const std::string* string_table_entry(int32_t identifier) {
    const auto& strings = table().strings;
    const auto found = strings.find(identifier);
    return found == strings.end() ? nullptr : &found->second;
}

}  // namespace tallowin
