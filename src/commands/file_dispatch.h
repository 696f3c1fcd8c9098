#pragma once
// The per-file steps of the undelete and wipe commands: the destination of a
// recovered file, and the engine of the finding's file system.
#include "core/file_outcome.h"
#include "core/output_file.h"
#include "core/session.h"

namespace tallowin {

// Recovers one finding into the session's target folder, below its original
// folders when `keep_structure` is set. The outcome's line is in the log.
FileOutcome undelete_file(Session& session, FileInfo& file, bool keep_structure);

// Recovers one finding to `place` (undelete_place, as a run plans it).
FileOutcome recover_to_place(Session& session, FileInfo& file, const OutputPlace& place);

// Wipes what the file system still keeps of one finding; the outcome's line
// is in the log.
FileOutcome wipe_file(Session& session, FileInfo& file);

}  // namespace tallowin
