#pragma once
// The scan every listing subcommand starts with.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/workspace.h"

namespace tallowin {

// Checks the sources and maps them under their letters (one per FAT or NTFS
// partition of a whole disk, or the volume at `offset`), then runs the scan
// command over them. kExitBadInput after one error line on standard error
// when a source cannot be used; otherwise kExitOk.
int scan_sources(Workspace& workspace, const std::vector<std::string>& sources, std::optional<int64_t> offset);

// kExitIncomplete when a source turned out not to be a volume the engines
// know; otherwise kExitOk.
int scan_exit_code(const Session& session);

}  // namespace tallowin
