#pragma once
// Copies a deleted exFAT file's content out of the volume.
#include "core/file_outcome.h"
#include "core/output_file.h"
#include "core/session.h"

namespace tallowin {

// Copies the finding to a new file at `place` (or the next free numbered
// name beside it) and logs the result line: its clusters as the scan planned
// them, zeros past the valid data length. Nothing is left when the output
// file or the volume cannot be opened; a copy cut short is kept as
// "NAME.part".
FileOutcome recover_exfat_file(Session& session, const FileInfo& file, const OutputPlace& place);

}  // namespace tallowin
