#pragma once
// The views on the command line: the filter, the folder or type selection
// and the sort of `scan`, and the `types` and `tree` subcommands.
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/workspace.h"

namespace tallowin {

// --deep and --carve-types, which every subcommand that scans takes.
struct DeepArguments {
    bool deep = false;
    std::vector<std::string> carve_types;  // --carve-types jpg,png; implies --deep
};

void add_deep_options(CLI::App& command, DeepArguments& arguments);

// The deep scan's options: --deep, and --carve-types checked against the
// types the carver knows. False with `error` set for an unknown type.
bool parse_deep_arguments(const DeepArguments& arguments, Session::DeepScanOptions& deep, std::string& error);

struct ViewArguments {
    std::string sort;
    std::optional<std::string> name;
    std::string modified;  // FROM..TO
    std::string created;
    std::optional<std::string> at_least_kb;  // decimal kilobytes: "1.5"
    std::optional<std::string> at_most_kb;
    bool hide_overwritten = false;
    bool hide_temporary = false;
    std::vector<std::string> type;  // repeatable
    std::string folder;
    DeepArguments deep;
};

void add_view_options(CLI::App& command, ViewArguments& arguments);

// The tests the command line adds to the view filter's: both ends of a size
// or date range, both date kinds at once, and names compared in Unicode
// normal form with wildcards. Bounds are strict, as the filter's are.
struct RowTests {
    std::optional<int64_t> larger_than;   // bytes
    std::optional<int64_t> smaller_than;
    std::optional<std::pair<DateTime, DateTime>> modified;  // open ends as infinities
    std::optional<std::pair<DateTime, DateTime>> created;
    std::optional<std::string> name;  // NFC; "*" and "?" as wildcards
    bool any() const { return larger_than || smaller_than || modified || created || name; }
    bool passes(const FileInfo& file) const;
};

// Whether `name` matches `pattern`, both in NFC and compared with the letters
// a to z in either case: the whole name against a pattern with "*" (any run
// of characters) or "?" (one character), else any part of it.
bool name_matches(std::string_view name, std::string_view pattern);

// `text` (UTF-8) in Unicode normal form C.
std::string nfc(std::string_view text);

// What the arguments ask for, checked before anything is scanned.
struct ViewRequest {
    TCustomFilter filter;  // the tests the window's filter has: the hide switches
    RowTests tests;
    std::optional<int> sort_key;
    std::vector<uint16_t> type_ids;  // empty: every type
    std::vector<std::string> extensions;  // ".MD": extensions the catalogue does not know
    std::string folder;  // a folder of the folder tree, found after the scan
    Session::DeepScanOptions deep;  // the deep scan after each drive's scan, and what it carves
};

// False with `error` set when an argument has no meaning.
bool parse_view_arguments(const ViewArguments& arguments, ViewRequest& request, std::string& error);

// Rebuilds the visible rows as the request asks: the filter, then the folder
// or type, then the order. False with `error` set when the folder is not in
// the folder tree.
bool apply_view_request(Workspace& workspace, const ViewRequest& request, std::string& error);

}  // namespace tallowin
