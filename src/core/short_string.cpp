#include "core/short_string.h"

namespace tallowin {

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t characters) {
    std::size_t position = 0;
    while (characters > 0 && position < text.size()) {
        ++position;
        // Continuation bytes (10xxxxxx) belong to the character just started.
        while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) ++position;
        --characters;
    }
    return position;
}

}  // namespace tallowin
