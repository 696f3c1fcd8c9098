#include "lang/named_answer.h"

#include <array>
#include <optional>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tallowin {
namespace {

using icu::UnicodeString;

bool is_word_part(UChar32 c) {
    const auto type = u_charType(c);
    // Combining marks belong to the letter before them (a decomposed "SÌ").
    return u_isalpha(c) || type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
}

// The first word written wholly in capitals, of two letters or more, so
// that a sentence's capital ("A megsemmisítés ...") is not taken for one.
std::optional<UnicodeString> upper_case_word(const UnicodeString& text) {
    int32_t i = 0;
    while (i < text.length()) {
        const UChar32 c = text.char32At(i);
        if (!is_word_part(c)) {
            i = text.moveIndex32(i, 1);
            continue;
        }
        const int32_t start = i;
        int letters = 0;
        bool upper = false;
        bool lower = false;
        while (i < text.length() && is_word_part(text.char32At(i))) {
            const UChar32 d = text.char32At(i);
            if (u_isalpha(d)) ++letters;
            upper = upper || u_isUUppercase(d);
            lower = lower || u_isULowercase(d);
            i = text.moveIndex32(i, 1);
        }
        if (upper && !lower && letters >= 2) return UnicodeString(text, start, i - start);
    }
    return std::nullopt;
}

struct QuotePair {
    UChar32 open;
    UChar32 close;
};

// Quotes and brackets that set off the word to press in the tables'
// languages. The plain apostrophe and double quote open only after a
// non-letter and close only before one, so "l'effacement" quotes nothing.
constexpr std::array<QuotePair, 11> kQuotePairs{{
    {0x201C, 0x201D},  // “ ”
    {0x201E, 0x201C},  // „ “
    {0x201E, 0x201D},  // „ ”
    {0x00AB, 0x00BB},  // « »
    {0x00BB, 0x00AB},  // » «
    {0x2018, 0x2019},  // ‘ ’
    {0x300C, 0x300D},  // 「 」
    {0x300E, 0x300F},  // 『 』
    {'[', ']'},
    {'"', '"'},
    {'\'', '\''},
}};

bool is_plain_quote(UChar32 c) { return c == '"' || c == '\''; }

bool letter_at(const UnicodeString& text, int32_t index) {
    return index >= 0 && index < text.length() && is_word_part(text.char32At(index));
}

std::optional<UnicodeString> quoted_word(const UnicodeString& text) {
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        for (const auto& pair : kQuotePairs) {
            if (c != pair.open) continue;
            if (is_plain_quote(c) && i > 0 && letter_at(text, text.moveIndex32(i, -1))) continue;
            const int32_t start = text.moveIndex32(i, 1);
            for (int32_t j = start; j < text.length(); j = text.moveIndex32(j, 1)) {
                if (text.char32At(j) != pair.close) continue;
                const int32_t after = text.moveIndex32(j, 1);
                if (is_plain_quote(pair.close) && letter_at(text, after)) continue;
                UnicodeString word(text, start, j - start);
                word.trim();
                if (!word.isEmpty()) return word;
                break;
            }
        }
    }
    return std::nullopt;
}

// Case folded and in compatibility form, so "JA", "ja" and a full-width
// "ＪＡ" compare equal, as do a composed and a decomposed "Ì".
std::optional<UnicodeString> folded(const UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    UnicodeString result = fold->normalize(text, status);
    if (U_FAILURE(status)) return std::nullopt;
    return result;
}

UnicodeString from_utf8(std::string_view text) {
    return UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::string named_answer(std::string_view question) {
    const UnicodeString text = from_utf8(question);
    auto word = upper_case_word(text);
    if (!word) word = quoted_word(text);
    std::string result;
    if (word) word->toUTF8String(result);
    return result;
}

bool confirms(std::string_view question, std::string_view answer) {
    UnicodeString typed = from_utf8(answer);
    typed.trim();
    const auto typed_folded = folded(typed);
    if (!typed_folded || typed_folded->isEmpty()) return false;
    if (*typed_folded == UnicodeString(u"yes")) return true;
    const std::string word = named_answer(question);
    if (word.empty()) return false;
    const auto word_folded = folded(from_utf8(word));
    return word_folded && *word_folded == *typed_folded;
}

}  // namespace tallowin
