#pragma once
// The NTFS engine's part of the deep scan: what an earlier file system left in
// the volume's clusters, found in the blocks of the deep pass. After a quick
// format the old MFT's records past the new, small MFT lie untouched; each
// is found by its own checks (signature, fix-ups, a record number that fits,
// attributes that parse), copies of one record keep the one changed last,
// and the old folder tree is rebuilt from their parent references under the
// drive's "Old volume" folder.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/deep_search.h"
#include "core/records.h"
#include "disk/le.h"
#include "ntfs/ntfs_record_set.h"

namespace tallowin {

struct Session;
class NtfsVolume;

// The header of a record found outside the MFT, once it passed every check.
struct FoundRecord {
    int32_t number = 0;
    int32_t size = 0;
    uint16_t sequence = 0;
    uint16_t flags = 0;
    uint64_t log_sequence = 0;
    int64_t base = 0;  // 0 for a base record
};

// Whether `bytes` begin a sound file record of 1,024 bytes or of
// `record_size`: "FILE", an update sequence array inside the header that
// covers exactly the record's 512-byte blocks, each block ending in the
// update sequence number, a record number below the count the volume's
// `volume_bytes` could hold, and attributes that parse up to the end
// marker. The record is copied, fixed up, into `record`.
std::optional<FoundRecord> check_found_record(Bytes bytes, int32_t record_size, int64_t volume_bytes,
                                              std::vector<std::byte>& record);

// The base record found at volume byte `offset` with its extension
// records: those its attribute list names are looked for where the old MFT
// kept them if it ran on contiguously from the base record (no MFT says
// where its fragments lay), and taken only when they are sound records of
// that number naming this base record.
RecordSet found_record_set(NtfsVolume& volume, int64_t offset, const FoundRecord& found, std::vector<std::byte> base);

// Reads back the record that a finding of origin old_record was made from
// (see FileInfo::entry_cluster) and checks that it is still that record:
// sound, with the finding's number and sequence number; with its extension
// records as found_record_set finds them. nullopt otherwise.
std::optional<RecordSet> read_found_record(NtfsVolume& volume, const FileInfo& file);

// The searcher for the drive at Session::CurrentDrive when it holds a NTFS
// volume that could be opened; null otherwise.
std::unique_ptr<DeepSearcher> make_ntfs_deep_searcher(Session& session);

}  // namespace tallowin
