#pragma once
// Copies a deleted NTFS file's content out of the volume: the resident value,
// or the clusters of the unnamed $DATA in VCN order with compression units
// decompressed; sparse runs and what lies past the valid data length are
// zeros, left as holes in the output file.
#include <string>

#include "core/file_outcome.h"
#include "core/output_file.h"
#include "core/session.h"

namespace tallowin {

// Copies the finding to a new file at `place` (or the next free numbered name
// beside it) and logs the result line. When the output file, the volume, its
// MFT or the file's record cannot be opened, or the record has no unnamed
// $DATA, nothing is done and the output file is removed; a copy cut short
// is kept as "NAME.part".
FileOutcome recover_ntfs_file(Session& session, const FileInfo& file, const OutputPlace& place);

}  // namespace tallowin
