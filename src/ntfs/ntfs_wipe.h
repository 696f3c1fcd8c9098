#pragma once
// Destroys a deleted NTFS file's MFT record (its clusters stay as they are).
#include <cstdint>
#include <vector>

#include "ntfs/ntfs_volume.h"
#include "core/file_outcome.h"
#include "core/session.h"

namespace tallowin {

// The volume byte position of a record as a finding stores it, computed with
// the volume's own cluster size.
int64_t ntfs_record_position(const NtfsVolume& volume, int64_t entry_cluster, int32_t entry_offset);

// The volume byte position of each 512-byte block of record `number`, found
// through the MFT's runs of a loaded volume: a record larger than a cluster
// may continue in another fragment of the MFT. Empty when a block lies in no
// run or in a sparse one.
std::vector<int64_t> ntfs_record_blocks(const NtfsVolume& volume, int32_t number);

// Overwrites the finding's record with zeros after checking, at the place the
// scan found it, that it is still a "FILE" record, not in use, and (when it
// carries its number) record `entry_id`. Otherwise nothing is written and the
// log says why; the result line is logged in every case. The extension records
// that the record's attribute list names go with it when they still belong to
// the file: free, sound, the record they say they are, and naming it as their
// base (number and sequence number); others are left as they are.
FileOutcome wipe_ntfs_file(Session& session, const FileInfo& file);

}  // namespace tallowin
