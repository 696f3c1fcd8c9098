#pragma once
// The views on the command line: the filter, the folder or type selection
// and the sort of `scan`, and the `types` and `tree` subcommands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/workspace.h"

namespace tallowin {

struct ViewArguments {
    std::string sort;
    std::optional<std::string> name;
    std::string modified;  // FROM..TO
    std::string created;
    std::optional<int64_t> at_least_kb;
    std::optional<int64_t> at_most_kb;
    bool hide_overwritten = false;
    bool hide_temporary = false;
    std::vector<std::string> type;  // repeatable
    std::string folder;
};

void add_view_options(CLI::App& command, ViewArguments& arguments);

// What the arguments ask for, checked before anything is scanned.
struct ViewRequest {
    TCustomFilter filter;
    std::optional<int> sort_key;
    std::vector<uint16_t> type_ids;  // empty: every type
    std::string folder;  // a folder of the folder tree, found after the scan
};

// False with `error` set when an argument has no meaning.
bool parse_view_arguments(const ViewArguments& arguments, ViewRequest& request, std::string& error);

// Rebuilds the visible rows as the request asks: the filter, then the folder
// or type, then the order. False with `error` set when the folder is not in
// the folder tree.
bool apply_view_request(Workspace& workspace, const ViewRequest& request, std::string& error);

}  // namespace tallowin
