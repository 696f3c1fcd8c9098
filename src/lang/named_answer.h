#pragma once
// A question that tells the user what to type ("Press YES to proceed",
// "Klicken Sie auf JA", "[はい] を押してください") names its answer: the word
// in upper case, or failing that the word in quotes or brackets. A typed
// answer confirms when it is that word in any letter case, or "yes".
#include <string>
#include <string_view>

namespace tallowin {

// The word the question asks for, or an empty text when it names none.
std::string named_answer(std::string_view question);

// True when the answer (blanks around it ignored) is the question's word or
// "yes", compared after Unicode case folding; anything else is no.
bool confirms(std::string_view question, std::string_view answer);

}  // namespace tallowin
