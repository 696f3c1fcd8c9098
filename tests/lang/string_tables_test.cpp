// The 27 string tables as compiled into the program: each language's base,
// button, place in the column, own name, and every string of the block.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "lang/lang_text.h"
#include "lang/language_table.h"
#include "lang/window_text.h"

namespace tallowin {
namespace {

struct LanguageRow {
    int32_t base;
    const char* button;
    const char* own_name;
    int position;
};

// The language table as the language column is designed.
const LanguageRow kLanguageRows[] = {
    {0, "CzechAdvToolButton", "Čeština", 15},
    {1500, "SlovakAdvToolButton", "Slovenčina", 16},
    {3000, "HungarianAdvToolButton", "Hungarian", 17},
    {5000, "IsraelAdvToolButton", "עברית", 26},
    {7000, "TurkishAdvToolButton", "Turkish", 25},
    {10000, "EnglishAdvToolButton", "English", 1},
    {13000, "PortugueseAdvToolButton", "Português", 24},
    {15000, "RomanianAdvToolButton", "Românã", 18},
    {17000, "AfrikaansAdvToolButton", "Afrikaans", 23},
    {20000, "RussianAdvToolButton", "Русский", 11},
    {23000, "FinnishAdvToolButton", "Suomi", 7},
    {25000, "FrenchAdvToolButton", "Français", 3},
    {27000, "DanishAdvToolButton", "Dansk", 9},
    {30000, "GermanAdvToolButton", "Deutsch", 2},
    {33000, "SwedenAdvToolButton", "Svenska", 8},
    {35000, "SpainAdvToolButton", "Español", 5},
    {37000, "UkrainianAdvToolButton", "Українська Мова", 12},
    {40000, "JapaneseAdvToolButton", "Japanese", 22},
    {43000, "PolishAdvToolButton", "Polish", 19},
    {45000, "ChineseAdvToolButton", "Chinese (Simplified)", 20},
    {47000, "GreekAdvToolButton", "Greek", 6},
    {50000, "BulgarianAdvToolButton", "Български", 14},
    {53000, "ArabicAdvToolButton", "العربية", 27},
    {55000, "Chinese2AdvToolButton", "Chinese (Traditional)", 21},
    {57000, "SerbianAdvToolButton", "Serbian", 13},
    {60000, "ItalianAdvToolButton", "Italiano", 4},
    {63000, "DutchAdvToolButton", "Dutch", 10},
};

void PrintTo(const LanguageRow& row, std::ostream* out) { *out << "base " << row.base; }

std::size_t leading_blanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? text.size() : first;
}
std::size_t trailing_blanks(const std::string& text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string::npos ? text.size() : text.size() - 1 - last;
}

TEST(StringTables, HoldExactlyTheTwentySevenLanguagesInColumnOrder) {
    ASSERT_EQ(languages().size(), std::size(kLanguageRows));
    std::set<std::string> codes;
    int expected_position = 1;
    for (const auto& language : language_column()) {
        EXPECT_EQ(language.position, expected_position++) << language.code;
        EXPECT_TRUE(codes.insert(language.code).second) << "code used twice: " << language.code;
    }
}

class LanguageBlock : public ::testing::TestWithParam<LanguageRow> {};

TEST_P(LanguageBlock, MatchesTheLanguageTable) {
    const LanguageRow& row = GetParam();
    const auto language = find_language(row.base);
    ASSERT_TRUE(language);
    EXPECT_EQ(language->button, row.button);
    EXPECT_EQ(language->position, row.position);
    EXPECT_EQ(language->own_name, row.own_name);
    EXPECT_EQ(lang_text(row.base, 0), row.own_name);
}

// Every language ships every string: the English fall-back is only for
// robustness, never what a user of a table is meant to see.
TEST_P(LanguageBlock, HoldsEveryStringWithoutGapsOrEmptyStrings) {
    const LanguageRow& row = GetParam();
    for (int index = 0; index < kStringsPerLanguage; ++index) {
        const std::string* entry = string_table_entry(row.base + index);
        ASSERT_NE(entry, nullptr) << row.own_name << " lacks " << index;
        EXPECT_FALSE(entry->empty()) << row.own_name << " " << index;
    }
    EXPECT_EQ(string_table_entry(row.base + kStringsPerLanguage), nullptr) << row.own_name << " holds strings beyond its block";
}

// The file-type names of the Types tree, each in every language.
TEST_P(LanguageBlock, HoldsEveryFileTypeName) {
    const LanguageRow& row = GetParam();
    const std::vector<std::string> english = type_name_keys(kEnglishBase);
    ASSERT_FALSE(english.empty());
    std::vector<std::string> own = type_name_keys(row.base);
    std::vector<std::string> sorted_english = english;
    std::sort(own.begin(), own.end());
    std::sort(sorted_english.begin(), sorted_english.end());
    EXPECT_EQ(own, sorted_english) << row.own_name;
    for (const std::string& name : english) {
        const std::string* entry = type_name_entry(row.base, name);
        ASSERT_NE(entry, nullptr) << row.own_name << " lacks the type " << name;
        EXPECT_FALSE(entry->empty()) << row.own_name << " " << name;
    }
}

// Log lines start with a blank and values follow "Files: " or " Scan ", so a
// translation that loses a blank runs words together.
TEST_P(LanguageBlock, KeepsTheEnglishLeadingAndTrailingBlanks) {
    const LanguageRow& row = GetParam();
    for (int index = 0; index < kStringsPerLanguage; ++index) {
        const std::string* entry = string_table_entry(row.base + index);
        ASSERT_NE(entry, nullptr);
        const std::string english = lang_text(kEnglishBase, index);
        EXPECT_EQ(leading_blanks(*entry), leading_blanks(english)) << row.own_name << " " << index << ": \"" << *entry << '"';
        EXPECT_EQ(trailing_blanks(*entry), trailing_blanks(english)) << row.own_name << " " << index << ": \"" << *entry << '"';
    }
}

// The window's own texts exist in every language, and keep the English
// text's placeholders: a translation that drops "%2" shows a question
// without the device it warns about.
TEST_P(LanguageBlock, HoldsEveryWindowTextWithItsPlaceholders) {
    const LanguageRow& row = GetParam();
    const std::regex placeholder("%[0-9]");
    auto placeholders = [&](const std::string& text) {
        std::multiset<std::string> found;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it)
            found.insert(it->str());
        return found;
    };
    for (std::size_t i = 0; i < kWindowTextNames.size(); ++i) {
        const auto id = static_cast<WindowText>(i);
        const std::string* entry = window_table_entry(row.base, id);
        ASSERT_NE(entry, nullptr) << row.own_name << " lacks " << kWindowTextNames[i];
        EXPECT_FALSE(entry->empty()) << row.own_name << " " << kWindowTextNames[i];
        EXPECT_EQ(window_text(row.base, id), *entry);
        const std::string* english = window_table_entry(kEnglishBase, id);
        ASSERT_NE(english, nullptr);
        EXPECT_EQ(placeholders(*entry), placeholders(*english)) << row.own_name << " " << kWindowTextNames[i];
    }
}

// Test names are the language codes, "zh-Hans" written "zh_Hans".
INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageBlock, ::testing::ValuesIn(kLanguageRows), [](const auto& info) {
    const auto language = find_language(info.param.base);
    std::string name = language ? language->code : "base_" + std::to_string(info.param.base);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// Every text the code fetches by name must exist in English, the fallback of
// every language; a name past the table would show nothing.
TEST(StringTables, EnglishHoldsEveryNamedText) {
    std::set<int> used;
    for (int index = 0; index < kTextCount; ++index) used.insert(index);
    EXPECT_EQ(lang_text(kEnglishBase, Text::error_prefix), " Error: ");
    EXPECT_EQ(lang_text(kEnglishBase, Text::hide_temporary), "Hide temporary files");
    // The names run over the whole English table and no further.
    EXPECT_EQ(string_table_entry(kEnglishBase + kTextCount), nullptr);
    for (const int index : used) {
        const std::string* english = string_table_entry(kEnglishBase + index);
        EXPECT_TRUE(english && !english->empty()) << "index " << index << " has no English text";
    }
}

TEST(StringTables, WindowTextsFallBackToEnglish) {
    EXPECT_EQ(window_text(kEnglishBase, WindowText::add_disk_image), "Add disk image...");
    // A base that names no language shows English rather than nothing.
    EXPECT_EQ(window_text(12345, WindowText::no_button), "No");
}

}  // namespace
}  // namespace tallowin
