#pragma once
// Choosing findings on the command line: by their numbers in the scan's
// listing (the "#" column), or every row of the view the options show.
#include <optional>
#include <string>
#include <vector>

#include "core/session.h"

namespace tallowin {

struct SelectionArguments {
    bool all = false;
    std::vector<int64_t> indices;  // numbers of the "#" column
    // Findings by their own number on the volume (the "Entry" column of
    // `scan --long`): an NTFS MFT record ("1234", or "1234-5" with its
    // sequence number) or a FAT entry's "cluster:offset"; "D:1234" picks
    // the drive.
    std::vector<std::string> entries;
};

// Whether `entry` (an --entry argument) names `file`.
bool entry_names(std::string_view entry, const FileInfo& file);

// Checks the findings the arguments name among `view` (the indices into
// FoundFiles of the rows the view options leave), keeping SelectedBytes
// true: every row with `all`, otherwise the rows whose numbers or entries
// are given.
// The number checked, or nullopt with `error` set when a number is not a
// row of the view.
std::optional<int64_t> check_selected(Session& session, const std::vector<int32_t>& view,
                                      const SelectionArguments& arguments, std::string& error);

// The chosen rows (index into FoundFiles), in view order, after check_selected.
std::vector<int32_t> checked_rows(const Session& session, const std::vector<int32_t>& view);

}  // namespace tallowin
