#pragma once
// Copies a deleted NTFS file's content out of the volume: the resident value,
// or the clusters of the unnamed $DATA in VCN order with sparse runs as zeros
// and compression units decompressed.
#include <string>

#include "core/session.h"

namespace tallowin {

// Copies the finding to a new file at `path` (or the next free numbered name
// beside it). True when the copy ran, completed or not; false when the output
// file, the volume, its MFT or the file's record could not be opened, or the
// record has no unnamed $DATA (the output file is then removed).
bool recover_ntfs_file(Session& session, const FileInfo& file, const std::string& path);

}  // namespace tallowin
