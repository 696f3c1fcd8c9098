#include "cli/scan_run.h"

#include <iostream>

#include "cli/commands.h"
#include "cli/sources.h"
#include "commands/scan_command.h"

namespace tallowin {

int scan_sources(Workspace& workspace, const std::vector<std::string>& arguments, std::optional<int64_t> offset) {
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
    add_drives(workspace.session, *drives);
    run_scan_command(workspace);
    return kExitOk;
}

int scan_exit_code(const Session& session) {
    for (const auto& drive : session.DriveList)
        if (drive.file_system == FileSystem::none) return kExitIncomplete;
    return kExitOk;
}

}  // namespace tallowin
