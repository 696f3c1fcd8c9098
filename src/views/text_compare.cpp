/*
 * Text comparison in two manners. Two functions fold the letters a to z and then go byte by byte,
 * so their result does not depend on the locale, while collate_less leaves the order to the C
 * library's current locale.
 */
#include "views/text_compare.h"

#include <algorithm>
#include <cstring>

namespace tallowin {

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper_ascii(c);
    return out;
}

int compare_upper_ascii(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Plain char may be signed; without the cast a byte such as 0xE9 would be negative and
        // sort before 'A'.
        const auto x = static_cast<unsigned char>(upper_ascii(a[i]));
        const auto y = static_cast<unsigned char>(upper_ascii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool contains_upper_ascii(std::string_view haystack, std::string_view needle) {
    // The size test also keeps the unsigned subtraction below from wrapping round.
    if (needle.empty() || needle.size() > haystack.size()) return false;
    const char first = upper_ascii(needle[0]);
    const std::size_t last_start = haystack.size() - needle.size();
    for (std::size_t start = 0; start <= last_start; ++start) {
        if (upper_ascii(haystack[start]) != first) continue;
        std::size_t i = 1;
        while (i < needle.size() && upper_ascii(haystack[start + i]) == upper_ascii(needle[i])) ++i;
        if (i == needle.size()) return true;
    }
    return false;
}

bool collate_less(const std::string& a, const std::string& b) { return std::strcoll(a.c_str(), b.c_str()) < 0; }

}  // namespace tallowin
