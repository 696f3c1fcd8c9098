/*
 * Checks the words before the subcommand ahead of the real parse and suggests a correction.
 * first_unknown_word collects the names the app knows, walks the arguments and stops at the first
 * known subcommand or the first unknown word. For an unknown word it asks nearest_word for a
 * suggestion, which ranks the candidates by edit_distance. Nothing here changes the app or keeps
 * state between calls.
 */
#include "cli/usage_words.h"

#include <algorithm>
#include <numeric>

namespace tallowin {

// Fills the table row by row, where cell j of row i is the cost of turning the first i characters
// of `a` into the first j of `b`. A swapped pair is not edited again, so "ca" to "abc" costs 3.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Optimal string alignment: three rows of the table are enough.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    // Row 0: reaching j characters from nothing takes j inserts. With an empty `a` the loop is
    // skipped and this row gives the answer, the length of `b`.
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // A swap of neighbours continues from two rows and two columns back. For "scna" and
            // "scan" the last cell takes before[2] + 1 = 1, where two replacements would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // The two swaps rotate the rows: before becomes row i - 1, previous becomes row i, and the
        // oldest row is reused for the next one. That is why the result is read from previous, not
        // current.
        before.swap(previous);
        previous.swap(current);
    }
    return previous[b.size()];
}

std::string nearest_word(std::string_view word, const std::vector<std::string>& known) {
    std::string best;
    // Starts one above the largest distance allowed, so the strict comparison below does the
    // limiting. Four letters allow (4 - 1) / 2 = 1 edit, five or more allow 2, and one or two
    // letters allow none.
    std::size_t best_distance = std::min<std::size_t>(2, (word.size() - 1) / 2) + 1;
    if (word.empty()) return best;
    for (const std::string& candidate : known) {
        const std::size_t distance = edit_distance(word, candidate);
        // Being strict, this keeps the earlier of two equally near candidates, so the order of
        // `known` decides ties.
        if (distance < best_distance) {
            best_distance = distance;
            best = candidate;
        }
    }
    return best;
}

namespace {

std::string known_list(const std::vector<std::string>& words) {
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) list += (i == 0 ? "" : ", ") + words[i];
    return list;
}

}  // namespace

std::string first_unknown_word(const CLI::App& app, int argc, const char* const* argv) {
    std::vector<std::string> commands;
    // The empty filter asks CLI11 for all registered subcommands; without an argument it would
    // return only those already parsed, and nothing has been parsed yet.
    for (const CLI::App* command : app.get_subcommands({})) commands.push_back(command->get_name());
    std::vector<std::string> options;
    // Long names are stored without their dashes, which are put back so that they compare with
    // what was typed. Short names are not suggested, though check_name below still recognises
    // them.
    for (const CLI::Option* option : app.get_options())
        for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") return {};
        if (argument.starts_with("-")) {
            // Cuts at "=", so "--name=value" is looked up as "--name"; without "=" the whole
            // argument is the name.
            const std::string name(argument.substr(0, argument.find('=')));
            const CLI::Option* option = nullptr;
            for (const CLI::Option* candidate : app.get_options())
                if (candidate->check_name(name)) option = candidate;
            if (option == nullptr) {
                const std::string near = nearest_word(name, options);
                return "unknown option " + name +
                       (near.empty() ? "; see tallowin-cli --help" : "; did you mean " + near + "?");
            }
            // An option's value is the next argument unless given with "=".
            if (option->get_expected_min() > 0 && name.size() == argument.size()) ++i;
            continue;
        }
        // What follows a known subcommand belongs to it, so the walk ends here with no message.
        if (std::find(commands.begin(), commands.end(), argument) != commands.end()) return {};
        const std::string near = nearest_word(argument, commands);
        return "unknown command \"" + std::string(argument) + "\"; " +
               (near.empty() ? "the commands are " + known_list(commands) + " (tallowin-cli --help)"
                             : "did you mean " + near + "?");
    }
    return {};
}

}  // namespace tallowin
