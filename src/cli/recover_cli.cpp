// tallowin-cli recover: scans, then copies the chosen findings out.
#include <iostream>
#include <memory>

#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/same_volume.h"
#include "cli/scan_run.h"
#include "cli/selection.h"
#include "cli/sources.h"
#include "core/output_file.h"
#include "commands/undelete_command.h"

namespace tallowin {
namespace {

struct RecoverArguments {
    std::string out;
    bool keep_structure = false;
    bool allow_same_volume = false;
    SelectionArguments selection;
    std::vector<std::string> sources;
};

int fail(const std::string& message) {
    std::cerr << "tallowin-cli: " << message << '\n';
    return kExitBadInput;
}

int run_recover(const RecoverArguments& arguments, const CliOptions& options) {
    const auto& selection = arguments.selection;
    const int ways = (selection.all ? 1 : 0) + (selection.indices.empty() ? 0 : 1) + (selection.name.empty() ? 0 : 1);
    if (ways != 1) return fail("choose the files with exactly one of --all, --index or --name");
    if (std::string error; !create_folders(arguments.out, error))
        return fail("cannot create the target folder " + arguments.out + ": " + error);

    std::string error;
    const auto sources = parse_sources(arguments.sources, error);
    if (!sources) return fail(error);
    if (!arguments.allow_same_volume)
        for (const auto& source : *sources)
            if (folder_on_source_device(arguments.out, source.path))
                return fail("the target folder " + arguments.out + " lies on " + source.path +
                            ", the device being recovered: writing there can overwrite the very clusters still to "
                            "be recovered. Choose a folder on another disk, or pass --allow-same-volume");

    CliHost host;
    Session session(host);
    apply_global_options(session, options);
    Workspace workspace(session);
    if (const int status = scan_sources(workspace, arguments.sources); status != kExitOk) return status;

    const auto checked = check_selected(session, session.ViewOrder, selection, error);
    if (!checked) return fail(error);
    session.target_folder = arguments.out;
    workspace.keep_structure = arguments.keep_structure;
    run_undelete_command(workspace);
    return batch_done_whole(workspace.results, *checked) ? kExitOk : kExitIncomplete;
}

}  // namespace

void add_recover_command(CLI::App& app, CliOptions& options) {
    auto arguments = std::make_shared<RecoverArguments>();
    CLI::App* recover = app.add_subcommand(
        "recover", "Scan the sources, then copy the chosen deleted files into a folder (exit 0 only when every file came back whole)");
    recover->add_option("--out", arguments->out, "Target folder (created when missing)")->required();
    recover->add_flag("--keep-structure", arguments->keep_structure, "Re-create each file's original folders below the target");
    recover->add_flag("--all", arguments->selection.all, "Every finding of the listing");
    recover->add_option("--index", arguments->selection.indices, "Positions in the scan's listing, from 0 (N[,N...])")
        ->delimiter(',');
    recover->add_option("--name", arguments->selection.name, "Findings whose name contains TEXT (any case)");
    recover->add_flag("--allow-same-volume", arguments->allow_same_volume,
                      "Allow a target folder on the very device being recovered");
    recover->add_option("SOURCE", arguments->sources, "Disk images or block devices; X=PATH picks the drive letter")
        ->required();
    recover->callback([arguments, &options] { options.exit_code = run_recover(*arguments, options); });
}

}  // namespace tallowin
