/*
 * Turns the rows named on the command line into checked findings. check_selected walks either the
 * whole view or the entry and number arguments, and marks each hit through check, which also
 * updates the session's count of checked files. checked_rows then reads the marks back in view
 * order, so it has to run after check_selected. The state they share is the `checked` flag in
 * FoundFiles; a view holds only indices into that list.
 */
#include "cli/selection.h"

#include <cctype>
#include <unordered_map>

#include "cli/listing.h"

namespace tallowin {
namespace {

// The early return keeps the count true when one finding is named twice, say by its number and by
// its entry: count_checked then sees its size once.
void check(Session& session, int32_t index) {
    FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
    if (file.checked) return;
    file.checked = true;
    session.count_checked(file.size, true);
}

}  // namespace

bool entry_names(std::string_view entry, const FileInfo& file) {
    // A drive prefix needs a letter before the colon, so "D:1234" loses its "D:" while a FAT entry
    // such as "5:64" starts with a digit and stays whole. More than two characters are required,
    // so a bare "D:" is not taken for a prefix.
    if (entry.size() > 2 && entry[1] == ':' && std::isalpha(static_cast<unsigned char>(entry[0]))) {
        if (std::tolower(static_cast<unsigned char>(entry[0])) != std::tolower(static_cast<unsigned char>(file.letter)))
            return false;
        entry.remove_prefix(2);
    }
    const std::string own = entry_text(file);
    if (entry == own) return true;
    // An MFT record without its sequence number.
    return file.file_system == FileSystem::ntfs && entry == std::to_string(file.entry_id);
}

std::optional<int64_t> check_selected(Session& session, const std::vector<int32_t>& view,
                                      const SelectionArguments& arguments, std::string& error) {
    if (arguments.all) {
        for (const int32_t index : view) check(session, index);
        return static_cast<int64_t>(view.size());
    }
    std::unordered_map<int64_t, int32_t> row_of_number;
    // The key is the row's own list_number, not its place in the view, so filtering or sorting the
    // view does not change which finding a number picks.
    for (const int32_t index : view)
        row_of_number.emplace(session.FoundFiles[static_cast<std::size_t>(index)].list_number, index);
    int64_t count = 0;
    for (const std::string& entry : arguments.entries) {
        std::vector<int32_t> named;
        // The whole view is searched without stopping at the first match, because the same entry
        // can exist on two drives and that has to be told apart from a single match.
        for (const int32_t index : view)
            if (entry_names(entry, session.FoundFiles[static_cast<std::size_t>(index)])) named.push_back(index);
        if (named.empty()) {
            error = "no finding with the entry " + entry + " in this listing; `tallowin-cli scan --long` with the " +
                    "same options shows them in its \"Entry\" column";
            return std::nullopt;
        }
        if (named.size() > 1) {
            error = "the entry " + entry + " names findings on several drives; put the drive first, as in C:" + entry;
            return std::nullopt;
        }
        // Tested before check sets the flag, so a row named by two arguments adds one to the
        // count, not two.
        if (!session.FoundFiles[static_cast<std::size_t>(named[0])].checked) ++count;
        check(session, named[0]);
    }
    for (const int64_t number : arguments.indices) {
        const auto row = row_of_number.find(number);
        if (row == row_of_number.end()) {
            error = "no row numbered " + std::to_string(number) + " in this listing; `tallowin-cli scan` with the " +
                    "same options shows the numbers in its \"#\" column";
            return std::nullopt;
        }
        if (!session.FoundFiles[static_cast<std::size_t>(row->second)].checked) ++count;
        check(session, row->second);
    }
    return count;
}

std::vector<int32_t> checked_rows(const Session& session, const std::vector<int32_t>& view) {
    std::vector<int32_t> rows;
    for (const int32_t index : view)
        if (session.FoundFiles[static_cast<std::size_t>(index)].checked) rows.push_back(index);
    return rows;
}

}  // namespace tallowin
