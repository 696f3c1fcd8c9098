#pragma once
// Choosing findings on the command line: by position in the scan's listing,
// by a part of the name, or all of them.
#include <optional>
#include <string>
#include <vector>

#include "core/session.h"

namespace tallowin {

struct SelectionArguments {
    bool all = false;
    std::vector<int64_t> indices;  // positions in the listing, from 0
    std::string name;              // case-insensitive part of the name
};

// Checks the findings the arguments name (among `listing`, the indices into
// FoundFiles in listing order), keeping SelectedBytes true. The number
// checked, or nullopt with `error` set when an index is out of range.
std::optional<int64_t> check_selected(Session& session, const std::vector<int32_t>& listing,
                                      const SelectionArguments& arguments, std::string& error);

}  // namespace tallowin
