#pragma once
// The findings as a body file, the timeline input that mactime reads: one
// line per finding, "MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime"
// with times in seconds since 1970 UTC.
#include <ostream>
#include <vector>

#include "core/session.h"

namespace tallowin {

// Lines for the findings `indices` (into FoundFiles). The name is the
// finding's drive path with "/" separators and " (deleted)" after it; the
// inode is its Entry (the MFT record and sequence, or the FAT entry's place).
// The scan keeps a finding's creation and modification times: those fill
// crtime and mtime, and atime and ctime are 0 (unknown). FAT's local times
// are read in this machine's time zone.
void write_bodyfile(std::ostream& out, const Session& session, const std::vector<int32_t>& indices);

}  // namespace tallowin
