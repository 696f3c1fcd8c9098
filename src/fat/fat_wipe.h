#pragma once
// Destroys a deleted FAT file's directory entries (its content stays).
#include <cstdint>

#include "disk/le.h"
#include "core/file_outcome.h"
#include "core/session.h"

namespace tallowin {

// Overwrites the finding's long-name entries and short entry in place, after
// checking that the short entry still describes the file the scan found
// (first cluster, size, 8.3 name after its first byte) and is still deleted:
// marked, or inside a folder the scan found deleted. Logs the result line.
FileOutcome wipe_fat_file(Session& session, const FileInfo& file);

// The wipe pattern on one 32-byte entry of a window; a long-name entry also
// loses the name characters that a short entry's dates would keep.
void wipe_entry(MutableBytes window, int64_t offset);

}  // namespace tallowin
