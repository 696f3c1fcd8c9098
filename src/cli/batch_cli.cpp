#include "cli/batch_cli.h"

#include <iostream>

#include "cli/commands.h"
#include "cli/scan_run.h"

namespace tallowin {
namespace {

// Returns the exit code, so that a caller can print the error and leave in one statement.
int fail(const std::string& message) {
    std::cerr << "tallowin-cli: " << message << '\n';
    return kExitBadInput;
}

}  // namespace

void add_batch_options(CLI::App& command, BatchArguments& arguments) {
    command.add_flag("--all", arguments.selection.all, "Every row the view options leave");
    // Each --index takes a single argument, so a SOURCE after it is not swallowed as another
    // number. Repeats add up: "--index 3,5 --index 9" gives 3, 5 and 9.
    command.add_option("--index", arguments.selection.indices,
                                     "Rows by their number in the \"#\" column of `scan` (N[,N...])")
                      ->delimiter(',')
                      ->allow_extra_args(false)
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command.add_option("--entry", arguments.selection.entries,
                           "Findings by their own number: an MFT record (1234 or 1234-5) or a FAT entry "
                           "(cluster:offset), as the Entry column of `scan --long` shows; D:1234 picks the drive")
            ->delimiter(',')
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command.add_flag("--json", arguments.json, "Print one JSON object per file, then a summary object");
    add_view_options(command, arguments.views);
    command.add_option("SOURCE", arguments.sources, "Disk images or block devices; X=PATH picks the drive letter")
        ->required();
}

bool view_narrowed(const ViewRequest& request) {
    const TCustomFilter& filter = request.filter;
    return filter.name_on || filter.date_on || filter.size_on || filter.hide_overwritten || filter.hide_temporary ||
           request.tests.any() || !request.type_ids.empty() || !request.extensions.empty() || !request.folder.empty();
}

int check_batch_arguments(const BatchArguments& arguments, bool narrowed_view_is_choice) {
    ViewRequest request;
    std::string error;
    if (!parse_view_arguments(arguments.views, request, error)) return fail(error);
    const auto& selection = arguments.selection;
    const bool by_number = !selection.indices.empty() || !selection.entries.empty();
    if (selection.all && by_number) return fail("choose the files with --all or with --index or --entry, not both");
    // With no explicit selection, a narrowed view counts as the choice only if the command permits
    // it. A view that hides nothing would otherwise select every finding by accident.
    if (!selection.all && !by_number && !(narrowed_view_is_choice && view_narrowed(request)))
        return fail(narrowed_view_is_choice
                        ? "choose the files with --all, --index, or view options such as --name or --type"
                        : "choose the files with --all or --index");
    return kExitOk;
}

int prepare_batch(Workspace& workspace, const CliHost& host, const BatchArguments& arguments,
                  bool narrowed_view_is_choice, std::optional<int64_t> offset, std::vector<int32_t>& chosen,
                  int& scan_status) {
    if (const int status = check_batch_arguments(arguments, narrowed_view_is_choice); status != kExitOk) return status;
    ViewRequest request;
    std::string error;
    parse_view_arguments(arguments.views, request, error);
    workspace.session.deep_scan = request.deep;
    scan_status = scan_sources(workspace, host, arguments.sources, offset);
    // After Ctrl-C nothing is recovered or wiped: the user asked to stop.
    if (scan_status == kExitBadInput || scan_status == kExitInterrupted) return scan_status;
    if (!apply_view_request(workspace, request, error)) return fail(error);
    Session& session = workspace.session;
    const auto& selection = arguments.selection;
    SelectionArguments effective = selection;
    if (selection.indices.empty() && selection.entries.empty()) effective.all = true;
    if (!check_selected(session, session.ViewOrder, effective, error)) return fail(error);
    chosen = checked_rows(session, session.ViewOrder);
    return kExitOk;
}

}  // namespace tallowin
