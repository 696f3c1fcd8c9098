/*
 * Converts UTF-16 to UTF-8 in one pass, each turn of the loop taking one unit or a surrogate pair
 * and appending either a question mark or the one to four bytes of its code point.
 */
#include "lang/wide_text.h"

#include <cstdint>

namespace tallowin {

std::string wide_to_ansi(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                // Without this step the low half would be read again as unpaired and add a "?".
                ++i;
            } else {
                // Only the high half is consumed, so D800 0041 gives "?A".
                out += '?';
                continue;
            }
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            out += '?';
            continue;
        }
        if (code == 0xFFFF || code == 0xFFFE) {
            // Noncharacters (the padding of FAT long names) have no place in
            // any code page and become its default character.
            out += '?';
            continue;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // For example 0x20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            // A pair reaches at most 0x10FFFF, so the lead byte never exceeds F4.
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace tallowin
