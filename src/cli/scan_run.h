#pragma once
// The scan every listing subcommand starts with.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_host.h"
#include "commands/workspace.h"

namespace tallowin {

// Checks the sources and maps them under their letters (one per FAT or NTFS
// partition of a whole disk, or the volume at `offset`), then runs the scan
// command over them. kExitBadInput after one error line on standard error
// when a source cannot be used; otherwise how the scan went: kExitInterrupted
// after Ctrl-C, kExitIncomplete when a drive could not be read whole (not a
// volume the engines know, a drive error, an error line such as "Cannot
// load MFT"), else kExitOk.
int scan_sources(Workspace& workspace, const CliHost& host, const std::vector<std::string>& sources,
                 std::optional<int64_t> offset);

}  // namespace tallowin
