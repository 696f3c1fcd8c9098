// The word a question asks the user to type, taken from the question's own
// text, and the answers that give it.
#include <gtest/gtest.h>

#include "lang/lang_text.h"
#include "lang/language_table.h"
#include "lang/named_answer.h"

namespace tallowin {
namespace {

// Every language's wipe question must name a word to type, or no user of
// that language could ever confirm a wipe.
TEST(NamedAnswer, EveryWipeQuestionNamesItsWord) {
    const std::pair<const char*, const char*> expected[] = {
        {"en", "YES"}, {"de", "JA"},      {"fr", "OUI"}, {"ru", "ДА"},  {"el", "ΝΑΙ"},  {"tr", "EVET"},
        {"es", "SÍ"},  {"ja", "はい"},    {"zh-Hans", "是"}, {"zh-Hant", "是"}, {"he", "כן"}, {"ar", "نعم"},
        {"hu", "IGEN"}, {"it", "SÌ"},
    };
    // These languages are checked word for word; the loop after this one asks of every language
    // only that some word is found.
    for (const auto& [code, word] : expected) {
        const auto language = find_language(code);
        // Must stop the test here, because the next line dereferences language.
        ASSERT_TRUE(language) << code;
        EXPECT_EQ(named_answer(lang_text(language->base, Text::wipe_confirmation)), word) << code;
    }
    for (const auto& language : languages())
        EXPECT_NE(named_answer(lang_text(language.base, Text::wipe_confirmation)), "") << language.code;
}

// A word in capitals needs at least two letters, so a sentence's opening "A" is passed over, and
// it ends at an apostrophe: "EVET'e" gives EVET. Quoted text serves when no such word exists. An
// apostrophe inside a word opens no quote, or "l'effacement d'un" would yield "effacement d".
TEST(NamedAnswer, FindsCapitalsFirstThenQuotesAndNothingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"A megsemmisítés folytatásához nyomja meg az IGEN gombot.", "IGEN"},  // "A" is one letter
        {"Devam etmek için EVET'e basın.", "EVET"},
        {"Cliquez sur « OUI » pour l'effacement.", "OUI"},
        {"Pour l'effacement d'un fichier, tapez 'oui'.", "oui"},
        {"Drücken Sie „ja“.", "ja"},
        {"单击“是”继续。", "是"},
        {"Are you sure?", ""},
        {"l'effacement d'un fichier", ""},
        {"", ""},
    };
    for (const auto& [question, word] : cases) EXPECT_EQ(named_answer(question), word) << question;
}

TEST(NamedAnswer, ConfirmsTheWordInAnyCaseOrYesAndNothingElse) {
    struct Case {
        const char* question;
        const char* answer;
        bool confirmed;
    };
    // Blanks and a trailing carriage return around the answer are ignored, and composed,
    // decomposed and full-width spellings count as equal. Letters of another script do not: Latin
    // "da" fails against Cyrillic ДА. A first letter alone, such as "j" or "y", is refused, as is
    // an empty answer. YES is accepted beside the JA that the German question names, but a
    // question that names no word does not accept "ja".
    const Case cases[] = {
        {"Klicken Sie auf JA, um fortzufahren.", "ja", true},
        {"Klicken Sie auf JA, um fortzufahren.", "  Ja \r", true},
        {"Klicken Sie auf JA, um fortzufahren.", "YES", true},
        {"Klicken Sie auf JA, um fortzufahren.", "nein", false},
        {"Klicken Sie auf JA, um fortzufahren.", "j", false},
        {"Klicken Sie auf JA, um fortzufahren.", "", false},
        {"Нажмите ДА, чтобы продолжить.", "да", true},
        {"Нажмите ДА, чтобы продолжить.", "Да", true},
        {"Нажмите ДА, чтобы продолжить.", "da", false},
        {"Πατήστε ΝΑΙ για να συνεχίσετε.", "ναι", true},
        {"Pulse SÍ para continuar.", "sí", true},
        {"Premi SÌ per avviare.", "si\u0300", true},  // decomposed
        {"Jatka valitsemalla KYLLÄ.", "kyllä", true},
        {"Jatka valitsemalla KYLLÄ.", "ＫＹＬＬÄ", true},  // full width
        {"続行するには [はい] を押してください。", "はい", true},
        {"Are you sure? Press YES to proceed with wipe.", "y", false},
        {"Are you sure? Press YES to proceed with wipe.", "Yes", true},
        {"Are you sure?", "ja", false},
    };
    // Prints question and answer on failure, since many cases share one question.
    for (const auto& c : cases) EXPECT_EQ(confirms(c.question, c.answer), c.confirmed) << c.question << " / " << c.answer;
}

}  // namespace
}  // namespace tallowin
