#pragma once
// A finding's entry set read again from the volume, for its recovery and its
// wipe, and whether it is still the set the scan found.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/records.h"
#include "exfat/exfat_set.h"
#include "exfat/exfat_volume.h"

namespace tallowin {

struct FoundSet {
    std::vector<std::byte> bytes;       // the entries from the file entry on, as far as they could be read
    std::vector<int64_t> entry_offsets;  // each entry's place on the volume
    std::optional<EntrySet> set;         // the set they hold now, deleted or live
    bool marked_deleted = false;

    // The same set as the scan found: checksum, hash, count, flags, first
    // cluster and size.
    bool same_as(const FileInfo& file, int64_t heap_bytes) const;
};

FoundSet read_found_set(ExfatVolume& volume, const FileInfo& file);

// A finding's fields that its set gives: the first cluster, the size (no
// more than the heap's `heap_bytes`: a larger one is damage, and the
// result says so) and the times with their zone.
bool describe_set(FileInfo& file, const EntrySet& set, int64_t heap_bytes);

}  // namespace tallowin
