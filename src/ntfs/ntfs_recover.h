#pragma once
// Copies a deleted NTFS file's content out of the volume: the resident value,
// or the clusters of the unnamed $DATA in VCN order with sparse runs as zeros
// and compression units decompressed.
#include <string>

#include "core/file_outcome.h"
#include "core/session.h"

namespace tallowin {

// Copies the finding to a new file at `path` (or the next free numbered name
// beside it) and logs the result line. When the output file, the volume, its
// MFT or the file's record cannot be opened, or the record has no unnamed
// $DATA, nothing is done and the output file is removed.
FileOutcome recover_ntfs_file(Session& session, const FileInfo& file, const std::string& path);

}  // namespace tallowin
