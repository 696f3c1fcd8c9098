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
    if (!layout.valid_cluster(static_cast<uint64_t>(file.entry_cluster)) || file.entry_offset < 0 ||
        file.entry_offset % static_cast<int32_t>(exfat_entry::kSize) != 0 || file.entry_offset >= layout.cluster_bytes())
        return found;
    const uint32_t next = fingerprint_next_cluster(file.short_name_tail);
    int64_t in_cluster = file.entry_offset;
    uint32_t current = cluster;
    for (int i = 0; i < kMaxEntries; ++i) {
        if (in_cluster >= layout.cluster_bytes()) {
            // The set goes on in the folder's next cluster, as the scan saw it.
            if (current != cluster || !layout.valid_cluster(next)) break;
            current = next;
            in_cluster = 0;
        }
        const int64_t at = layout.cluster_offset(current) + in_cluster;
        std::array<std::byte, exfat_entry::kSize> entry{};
        if (!volume.read_exact(entry.data(), entry.size(), at)) break;
        found.bytes.insert(found.bytes.end(), entry.begin(), entry.end());
        found.entry_offsets.push_back(at);
        in_cluster += static_cast<int64_t>(exfat_entry::kSize);
    }
    found.set = read_entry_set(found.bytes, true, volume.upcase());
    found.marked_deleted = found.set.has_value();
    if (!found.set) found.set = read_entry_set(found.bytes, false, volume.upcase());
    return found;
}

bool FoundSet::same_as(const FileInfo& file, int64_t heap_bytes) const {
    if (!set || !set->stream_found || !fingerprint_matches(file.short_name_tail, *set)) return false;
    const int64_t size = set->data_length > static_cast<uint64_t>(heap_bytes) ? heap_bytes
                                                                               : static_cast<int64_t>(set->data_length);
    return set->first_cluster == static_cast<uint64_t>(file.first_cluster) && size == file.size;
}

}  // namespace tallowin
