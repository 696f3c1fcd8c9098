#pragma once
// Destroys a deleted exFAT file's name and content address (its content stays).
#include "core/file_outcome.h"
#include "core/session.h"
#include "disk/le.h"

namespace tallowin {

// Overwrites the finding's stream extension and name entries in place, after
// checking that the set still describes the file the scan found (checksum,
// name hash, entry count, first cluster, size) and is still deleted: its
// InUse bits clear, or inside a folder the scan found deleted. A set that
// goes on in the folder's next cluster is wiped there too. Logs the result line.
FileOutcome wipe_exfat_file(Session& session, const FileInfo& file);

// The wipe of one deleted secondary entry: a stream extension keeps only
// its type, a name entry its type and flags; everything else becomes zeros.
void wipe_secondary_entry(MutableBytes entry);

}  // namespace tallowin
