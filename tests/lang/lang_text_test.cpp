// The look-up rule: base + index, a missing or out-of-block string falls back
// to English, then to an empty text.
#include <climits>

#include <gtest/gtest.h>

#include "lang/lang_text.h"
#include "lang/language_table.h"

namespace tallowin {
namespace {

constexpr int32_t kCzech = 0;
constexpr int32_t kFrench = 25000;
constexpr int32_t kSlovak = 1500;

TEST(LangText, FallsBackToEnglishBeyondALanguagesBlock) {
    struct Case {
        int32_t base;
        int index;
        const char* expected;  // nullptr: the language's own string, not the English one
    };
    const Case cases[] = {
        // Every language holds its whole block: its own text, never English.
        {kFrench, 87, nullptr},         {kFrench, 88, nullptr},
        {kFrench, 89, nullptr},         {kFrench, 115, nullptr},
        {kCzech, 113, nullptr},         {kCzech, 114, nullptr},
        {kCzech, 115, nullptr},         {kSlovak, 115, nullptr},
        {12345, 1, "Drives"},           // a base no language has: English
        {12345, 115, "Hide temporary files"},
        {kEnglishBase, 38, " Scan "},
    };
    for (const auto& [base, index, expected] : cases) {
        const std::string text = lang_text(base, index);
        if (expected) {
            EXPECT_EQ(text, expected) << base << "+" << index;
        } else {
            ASSERT_NE(string_table_entry(base + index), nullptr) << base << "+" << index;
            EXPECT_EQ(text, *string_table_entry(base + index));
            EXPECT_NE(text, lang_text(kEnglishBase, index)) << base << "+" << index;
        }
    }
}

TEST(LangText, GivesNoTextOutsideTheBlock) {
    // Identifiers are base + index, so these would otherwise reach Slovak's
    // string 0 or an English string from Czech.
    EXPECT_EQ(lang_text(kCzech, 1500), "");
    EXPECT_EQ(lang_text(kCzech, 10000), "");
    EXPECT_EQ(lang_text(kEnglishBase, 116), "");
    EXPECT_EQ(lang_text(kEnglishBase, -1), "");
    EXPECT_EQ(lang_text(INT32_MAX, 5), lang_text(kEnglishBase, 5));
}

TEST(LanguageLookup, FindsByBaseAndByCodeInAnyCase) {
    EXPECT_EQ(find_language(30000)->code, "de");
    EXPECT_EQ(find_language("DE")->base, 30000);
    EXPECT_EQ(find_language("zh-hant")->base, 55000);
    EXPECT_FALSE(find_language(30001));
    EXPECT_FALSE(find_language("xx"));
    EXPECT_FALSE(find_language(""));
}

}  // namespace
}  // namespace tallowin
