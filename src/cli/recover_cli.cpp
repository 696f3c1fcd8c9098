// tallowin-cli recover: scans, then copies the chosen findings out.
#include <chrono>
#include <iostream>
#include <memory>

#include "cli/batch_cli.h"
#include "cli/batch_report.h"
#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/global_options.h"
#include "commands/same_volume.h"
#include "cli/sources.h"
#include "core/output_file.h"
#include "commands/undelete_command.h"

namespace tallowin {
namespace {

// Filled by CLI11 through the addresses bound in add_recover_command, so the defaults here hold
// for options not given.
struct RecoverArguments {
    std::string out;
    bool keep_structure = false;
    bool allow_same_volume = false;
    bool skip_existing = false;
    bool no_times = false;
    BatchArguments batch;
};

// Hands back the status as well as printing, so that a check can end the run with `return
// fail(...)`.
int fail(const std::string& message) {
    std::cerr << "tallowin-cli: " << message << '\n';
    return kExitBadInput;
}

int run_recover(const RecoverArguments& arguments, const CliOptions& options) {
    // Every check comes before the target folder is created: a refused run
    // leaves nothing behind, least of all on the volume being recovered.
    if (const int status = check_batch_arguments(arguments.batch, true); status != kExitOk) return status;
    std::string error;
    const auto sources = parse_sources(arguments.batch.sources, error);
    if (!sources) return fail(error);
    // Needs nothing but the parsed source paths, so a refusal comes before the time of a scan is
    // spent.
    if (!arguments.allow_same_volume) {
        std::vector<std::string> paths;
        for (const auto& source : *sources) paths.push_back(source.path);
        if (const auto risk = recovery_risk(arguments.out, paths))
            return fail("the target folder " + arguments.out + " lies on " + risk->source +
                        ", the volume being recovered: writing there can overwrite the very clusters still to "
                        "be recovered. Choose a folder on another disk, or pass --allow-same-volume");
    }

    // Each object is built from the one before it, and they are destroyed in reverse, so this
    // order must stay.
    CliHost host;
    Session session(host);
    apply_global_options(session, options);
    Workspace workspace(session);
    std::vector<int32_t> chosen;
    int scan_status = kExitOk;
    // Fills `chosen` and `scan_status`. The two statuses are kept apart: the returned one ends the
    // run here, while scan_status lets the copy go on and is given to finish_batch at the end.
    if (const int status = prepare_batch(workspace, host, arguments.batch, true, options.offset, chosen, scan_status);
        status != kExitOk)
        return status;
    if (!create_folders(arguments.out, error)) return fail("cannot create the target folder " + arguments.out + ": " + error);
    // Described before the command runs, so finish_batch receives the rows as they stood ahead of
    // the copy.
    const ChosenRows rows = describe_rows(session, chosen);

    // The command is given the workspace and nothing else, so the target and the switches must be
    // in place before the call.
    session.target_folder = arguments.out;
    workspace.keep_structure = arguments.keep_structure;
    workspace.skip_existing = arguments.skip_existing;
    // The option is negative and the setting positive: times are restored unless --no-times is
    // given.
    session.restore_times = !arguments.no_times;
    // A steady clock does not jump when the system time is changed, and starting it here leaves
    // the scan out.
    const auto start = std::chrono::steady_clock::now();
    run_undelete_command(workspace);
    return finish_batch(workspace, rows, chosen.size(), FileAction::recovery, arguments.batch.json, scan_status, start);
}

}  // namespace

void add_recover_command(CLI::App& app, CliOptions& options) {
    // Shared because the callback runs during the parse, after this function has returned: the
    // lambda's copy keeps alive the fields CLI11 writes into. `options` is held by reference and
    // must itself outlive the parse.
    auto arguments = std::make_shared<RecoverArguments>();
    CLI::App* recover = app.add_subcommand(
        "recover",
        "Scan the sources, then copy the chosen deleted files into a folder: the rows numbered by --index, every row "
        "with --all, or every row the view options leave (exit 0 only when every file came back whole)");
    recover->add_option("--out", arguments->out, "Target folder (created when missing)")->required();
    recover->add_flag("--keep-structure", arguments->keep_structure, "Re-create each file's original folders below the target");
    recover->add_flag("--allow-same-volume", arguments->allow_same_volume,
                      "Allow a target folder on the very device being recovered");
    recover->add_flag("--skip-existing", arguments->skip_existing,
                      "Skip files already recovered whole into the target (same name and size) instead of "
                      "writing them again as \"NAME (1)\"");
    recover->add_flag("--no-times", arguments->no_times,
                      "Leave recovered files at the time of recovery instead of the file's modification time");
    add_batch_options(*recover, arguments->batch);
    // The callback returns nothing, so the run's status travels through options.exit_code, which
    // main returns.
    recover->callback([arguments, &options] { options.exit_code = run_recover(*arguments, options); });
}

}  // namespace tallowin
