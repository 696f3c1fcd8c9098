#include "app/ui_text.h"

#include "lang/language_table.h"

namespace tallowin {
namespace {

constexpr QChar kRightToLeftMark(0x200F);

}  // namespace

bool right_to_left(int32_t base) {
    const auto language = find_language(base);
    return language && (language->code == "he" || language->code == "ar");
}

QString ui_text(int32_t base, const std::string& text) {
    QString shown = QString::fromStdString(text);
    if (!right_to_left(base)) return shown;
    // The mark goes after the last visible character: trailing blanks stay
    // where they are, between the caption and the value that follows it.
    qsizetype end = shown.size();
    while (end > 0 && shown[end - 1] == QChar(' ')) --end;
    // Only a closing mark or bracket needs it; a final letter or digit
    // already sits where the text's direction puts it.
    if (end > 0 && !shown[end - 1].isLetterOrNumber()) shown.insert(end, kRightToLeftMark);
    return shown;
}

}  // namespace tallowin
