#pragma once
// The scan every listing subcommand starts with.
#include <string>
#include <vector>

#include "commands/workspace.h"

namespace tallowin {

// Checks the sources and maps them under their letters, then runs the scan
// command over them. kExitBadInput after one error line on standard error
// when a source cannot be used; otherwise kExitOk.
int scan_sources(Workspace& workspace, const std::vector<std::string>& sources);

// kExitIncomplete when a source turned out not to be a volume the engines
// know; otherwise kExitOk.
int scan_exit_code(const Session& session);

}  // namespace tallowin
