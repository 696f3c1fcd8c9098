#pragma once
// The words before the subcommand: a typo there ("scna", "--hlep") is named
// with the nearest word the program knows.
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace tallowin {

// The number of single-character edits (insert, delete, replace, swap of
// two neighbours) that turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b);

// Of `known`, the word nearest to `word` within a distance that reads as a
// typo (at most 2, and less than half the word); empty when none is.
std::string nearest_word(std::string_view word, const std::vector<std::string>& known);

// A message for the first argument before the subcommand that is neither a
// subcommand nor an option of `app`, or empty when there is none (CLI11
// then parses, and reports anything else).
std::string first_unknown_word(const CLI::App& app, int argc, const char* const* argv);

}  // namespace tallowin
