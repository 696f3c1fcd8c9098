/*
 * Finds a finding's entries again by the cluster and offset the scan stored, and parses them into
 * a set. A caller runs read_found_set first and then same_as, since the place may by now hold
 * another set; recovery trusts the set's valid data length only after that check. describe_set is
 * the scan's side: it fills the fields that same_as later compares, so both must be given the same
 * heap size and cap the length alike.
 */
#include "exfat/exfat_finding.h"

#include <algorithm>

#include "exfat/exfat_entry.h"

namespace tallowin {
namespace {
constexpr int kMaxEntries = 1 + exfat_entry::kMaxSecondaryCount;
}  // namespace

FoundSet read_found_set(ExfatVolume& volume, const FileInfo& file) {
    const ExfatLayout& layout = volume.layout();
    FoundSet found;
    const auto cluster = static_cast<uint32_t>(file.entry_cluster);
    // A misaligned or out-of-range place gives an empty result with no set, which same_as answers
    // with false.
    if (!layout.valid_cluster(static_cast<uint64_t>(file.entry_cluster)) || file.entry_offset < 0 ||
        file.entry_offset % static_cast<int32_t>(exfat_entry::kSize) != 0 || file.entry_offset >= layout.cluster_bytes())
        return found;
    const uint32_t next = fingerprint_next_cluster(file.short_name_tail);
    // At most two reads: the entries up to the cluster's end, then those
    // the set may have in the folder's next cluster, as the scan saw it.
    const int64_t wanted = int64_t{kMaxEntries} * static_cast<int64_t>(exfat_entry::kSize);
    // With 4096-byte clusters and an entry at 3968, 128 bytes (4 entries) come from here and 480
    // (15 entries) from the next cluster.
    const int64_t here = std::min<int64_t>(wanted, layout.cluster_bytes() - file.entry_offset);
    const int64_t first_at = layout.cluster_offset(cluster) + file.entry_offset;
    found.bytes.resize(static_cast<std::size_t>(here));
    const int64_t got = volume.read(found.bytes.data(), found.bytes.size(), first_at);
    // A short read is cut to whole entries: 100 bytes become 96.
    found.bytes.resize(static_cast<std::size_t>(got) / exfat_entry::kSize * exfat_entry::kSize);
    for (int64_t at = 0; at < static_cast<int64_t>(found.bytes.size()); at += static_cast<int64_t>(exfat_entry::kSize))
        found.entry_offsets.push_back(first_at + at);
    // After a short first read the next cluster is left out, as its entries would not follow on
    // from those held.
    if (got == here && here < wanted && layout.valid_cluster(next)) {
        std::vector<std::byte> more(static_cast<std::size_t>(std::min(wanted - here, layout.cluster_bytes())));
        const int64_t more_got = volume.read(more.data(), more.size(), layout.cluster_offset(next));
        for (int64_t at = 0; at + static_cast<int64_t>(exfat_entry::kSize) <= more_got;
             at += static_cast<int64_t>(exfat_entry::kSize)) {
            found.bytes.insert(found.bytes.end(), more.begin() + at,
                               more.begin() + at + static_cast<int64_t>(exfat_entry::kSize));
            found.entry_offsets.push_back(layout.cluster_offset(next) + at);
        }
    }
    // Tried as deleted first, then as live: a file in a deleted folder may still have its in-use
    // bits set.
    found.set = read_entry_set(found.bytes, true, volume.upcase());
    found.marked_deleted = found.set.has_value();
    if (!found.set) found.set = read_entry_set(found.bytes, false, volume.upcase());
    return found;
}

bool FoundSet::same_as(const FileInfo& file, int64_t heap_bytes) const {
    if (!set || !set->stream_found || !fingerprint_matches(file.short_name_tail, *set)) return false;
    // Capped as in describe_set, else an oversized set would never match its own finding.
    const int64_t size = set->data_length > static_cast<uint64_t>(heap_bytes) ? heap_bytes
                                                                               : static_cast<int64_t>(set->data_length);
    return set->first_cluster == static_cast<uint64_t>(file.first_cluster) && size == file.size;
}

bool describe_set(FileInfo& file, const EntrySet& set, int64_t heap_bytes) {
    // Compared unsigned, so a huge length cannot turn negative.
    const bool oversized = set.data_length > static_cast<uint64_t>(heap_bytes);
    file.file_system = FileSystem::exfat;
    file.first_cluster = set.first_cluster;
    file.size = oversized ? heap_bytes : static_cast<int64_t>(set.data_length);
    const int16_t zone = exfat_utc_offset(set.modified_utc);
    file.utc_offset_minutes = zone;
    file.modified = exfat_date_time(set.modified, set.modified_10ms);
    file.created = exfat_date_time(set.created, set.created_10ms);
    // The creation time in the modification time's zone, when both are known.
    const int16_t created_zone = exfat_utc_offset(set.created_utc);
    // Zones are in minutes and times in days: created 10:00 at +60 with a modified zone of +120
    // becomes 11:00. A zero time stays zero.
    if (file.created != 0 && zone != kLocalTimes && created_zone != kLocalTimes)
        file.created += static_cast<double>(zone - created_zone) / (24.0 * 60.0);
    return oversized;
}

}  // namespace tallowin
