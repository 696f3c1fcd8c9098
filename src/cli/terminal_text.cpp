/*
 * Prepares text for a terminal by writing out control characters, measuring columns and cutting to
 * a width. escape_controls works on bytes, whereas display_width and fit_width step through UTF-8
 * code points and share code_point_width, so measuring and cutting agree. The measuring code gives
 * control characters other than NUL a column of their own, so text that may hold them should be
 * escaped before it is measured. terminal_columns supplies a width to fit to, with 0 meaning that
 * no cutting is wanted.
 */
#include "cli/terminal_text.h"

#include <cstdlib>

#include <sys/ioctl.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tallowin {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// High half first: 0x1B gives 1 and then b, so ESC ends up as "\x1b".
void append_hex(std::string& out, unsigned char value) {
    out += kHex[value >> 4];
    out += kHex[value & 0xF];
}

}  // namespace

// Backslashes already in the text pass through unchanged, so the result is meant for reading and
// cannot be turned back into the original with certainty.
std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            append_hex(out, byte);
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += "\\u00";
            append_hex(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace tallowin

namespace tallowin {
namespace {

int code_point_width(UChar32 c) {
    // This test comes first because U8_NEXT reports a malformed sequence as a negative value,
    // which is no code point to look properties up for.
    if (c < 0) return 1;  // not UTF-8: one replacement character
    if (c == 0) return 0;
    const auto category = static_cast<UCharCategory>(u_charType(c));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
    // Hangul vowels and final consonants join the syllable before them.
    const auto jamo = u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE);
    // A syllable spelled as U+1112 U+1161 U+11AB counts 2 + 0 + 0 columns, the same as its single
    // precomposed character.
    if (jamo == U_HST_VOWEL_JAMO || jamo == U_HST_TRAILING_JAMO) return 0;
    const auto east_asian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT moves i forward even over malformed bytes, so the loop ends on any input.
        U8_NEXT(bytes, i, length, c);
        width += static_cast<std::size_t>(code_point_width(c));
    }
    return width;
}

std::string fit_width(std::string_view text, std::size_t width) {
    if (display_width(text) <= width) return std::string(text);
    if (width == 0) return {};
    // "abcdef" at width 4 has room for 3 columns and becomes "abc…". Three wide characters at
    // width 4 keep only the first, as the second would need column 4; the result is then 3
    // columns, one less than allowed.
    const std::size_t room = width - 1;  // "…" takes one column
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    std::size_t used = 0;
    int32_t end = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const auto columns = static_cast<std::size_t>(code_point_width(c));
        // The comparison is strict, so a zero-width mark still gets in once the room is used up,
        // and an accent is not cut from its letter.
        if (used + columns > room) break;
        used += columns;
        // end moves only after a whole code point was accepted, so the cut never falls inside a
        // UTF-8 sequence.
        end = i;
    }
    return std::string(text.substr(0, static_cast<std::size_t>(end))) + "\xE2\x80\xA6";
}

std::size_t terminal_columns() {
    if (::isatty(STDOUT_FILENO) == 0) return 0;
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    // A terminal that does not tell its size: the shell's word for it, or the classic 80.
    if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
        // Text without a number gives 0 and a number too large gives the largest long; the range
        // test turns both away, leaving 80.
        const long value = std::strtol(columns, nullptr, 10);
        if (value > 0 && value < 100000) return static_cast<std::size_t>(value);
    }
    return 80;
}

}  // namespace tallowin
