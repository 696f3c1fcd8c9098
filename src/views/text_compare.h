#pragma once
// Names, paths and extensions compare after upper-casing the letters a to z
// only: every other byte, accented letters included, stays as it is.
#include <string>
#include <string_view>

namespace tallowin {

constexpr char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_ascii(std::string_view text);

// Byte order of the upper-cased texts, unsigned; a prefix sorts before the
// longer text. Negative, zero or positive.
int compare_upper_ascii(std::string_view a, std::string_view b);

// Whether `needle` occurs in `haystack` after both are upper-cased. An empty
// needle occurs nowhere: a name test without text lets nothing through.
bool contains_upper_ascii(std::string_view haystack, std::string_view needle);

// The trees' alphabetical order: the locale's collation (LC_COLLATE), which
// tells upper from lower case.
bool collate_less(const std::string& a, const std::string& b);

}  // namespace tallowin
