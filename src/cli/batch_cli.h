#pragma once
// What recover and wipe share: the scan, the view options of `scan`, and the
// choice of rows among what that view lists.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli_host.h"
#include "cli/selection.h"
#include "cli/views_cli.h"
#include "commands/workspace.h"

namespace tallowin {

struct BatchArguments {
    SelectionArguments selection;
    ViewArguments views;
    bool json = false;
    std::vector<std::string> sources;
};

// --all, --index, --entry, --json, every view option of `scan`, and the sources.
void add_batch_options(CLI::App& command, BatchArguments& arguments);

// Whether the view options narrow the listing (a filter, a type or a folder).
bool view_narrowed(const ViewRequest& request);

// Checks the arguments, then scans the sources, builds the view the options
// ask for and checks the chosen rows: --index numbers, or every row with
// --all (or, when `narrowed_view_is_choice`, every row of a narrowed view).
// kExitOk with `chosen` set (indices into FoundFiles, in view order) and
// `scan_status` kExitOk or kExitIncomplete (a drive not read whole), or the
// exit code to end with: bad input after an error line on standard error,
// or Ctrl-C during the scan.
int prepare_batch(Workspace& workspace, const CliHost& host, const BatchArguments& arguments,
                  bool narrowed_view_is_choice, std::optional<int64_t> offset, std::vector<int32_t>& chosen,
                  int& scan_status);

// Checks --all, --index and the view options without scanning: kExitOk, or
// kExitBadInput after an error line on standard error.
int check_batch_arguments(const BatchArguments& arguments, bool narrowed_view_is_choice);

}  // namespace tallowin
