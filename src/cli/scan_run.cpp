/*
 * Checks the sources, plans and adds their drives, runs the scan and turns its outcome into an
 * exit status. The checks come before add_drives, so a refused source adds no drive to the
 * session. worse_status lets callers join that status with later ones.
 */
#include "cli/scan_run.h"

#include <iostream>

#include "cli/commands.h"
#include "cli/sources.h"
#include "commands/scan_command.h"

namespace tallowin {

int worse_status(int a, int b) {
    // Ranks are set by gravity, not by the numbers of the codes; a status not listed ranks just
    // below an interruption. On a tie `a` is returned.
    const auto rank = [](int status) {
        switch (status) {
            case kExitOk: return 0;
            case kExitIncomplete: return 1;
            case kExitBadInput: return 2;
            case kExitInterrupted: return 4;
            default: return 3;
        }
    };
    return rank(a) >= rank(b) ? a : b;
}

int scan_sources(Workspace& workspace, const CliHost& host, const std::vector<std::string>& arguments,
                 std::optional<int64_t> offset) {
    std::string error;
    const auto sources = parse_sources(arguments, error);
    if (!sources) {
        std::cerr << "tallowin-cli: " << error << '\n';
        return kExitBadInput;
    }
    for (const auto& source : *sources) {
        if (const std::string problem = check_source(source.path, offset.value_or(0)); !problem.empty()) {
            std::cerr << "tallowin-cli: " << problem << '\n';
            return kExitBadInput;
        }
    }
    const auto drives = plan_drives(*sources, offset, error);
    if (!drives) {
        std::cerr << "tallowin-cli: " << error << '\n';
        return kExitBadInput;
    }
    // The host may already have counted errors, so only the increase is held against this scan.
    const int64_t errors_before = host.error_lines();
    add_drives(workspace.session, *drives);
    run_scan_command(workspace);
    // Tested first, so that an interruption is reported as such even when drives were left
    // unscanned.
    if (CliHost::interrupted()) return kExitInterrupted;
    if (workspace.unscanned_drives > 0 || host.error_lines() > errors_before) return kExitIncomplete;
    return kExitOk;
}

}  // namespace tallowin
