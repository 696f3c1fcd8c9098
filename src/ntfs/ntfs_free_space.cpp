/*
 * Counts the clear bits in record 6's unnamed $DATA and turns them into bytes. The volume is
 * opened and its MFT loaded first, since record 6 is read through it. The count stops at the
 * smallest of the volume's clusters, the bits in the bitmap's content and, when known, the
 * source's size in clusters. A resident bitmap is counted in place, a non-resident one chunk by
 * chunk through its runs.
 */
#include "ntfs/ntfs_free_space.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_volume.h"

namespace tallowin {
namespace {

// The bitmap is read this many clusters at a time, so that a large volume's
// bitmap is never held whole.
constexpr int64_t kChunkClusters = 64;

// Clear bits among the first `bits` bits of `bitmap`.
int64_t clear_bits(Bytes bitmap, int64_t bits) {
    int64_t clear = 0;
    const auto whole_bytes = static_cast<std::size_t>(std::min<int64_t>(bits / 8, static_cast<int64_t>(bitmap.size())));
    for (std::size_t i = 0; i < whole_bytes; ++i) clear += 8 - std::popcount(std::to_integer<uint8_t>(bitmap[i]));
    // The bits after the last whole byte are tested one by one: for 13 bits, byte 0 is counted
    // above and bits 8 to 12 here. Bits past the buffer add nothing.
    for (int64_t bit = static_cast<int64_t>(whole_bytes) * 8; bit < bits && bit / 8 < static_cast<int64_t>(bitmap.size()); ++bit)
        clear += bitmap_bit(bitmap, static_cast<uint32_t>(bit)) ? 0 : 1;
    return clear;
}

std::optional<int64_t> free_clusters(NtfsVolume& volume, int64_t source_bytes) {
    std::vector<std::byte> record(static_cast<std::size_t>(volume.RecordSize));
    RecordLocation where;
    if (!volume.ReadFileRecord(ntfs_record::kBitmapRecord, record, where)) return std::nullopt;
    const auto data = find_attribute(record, ntfs_attr::kData, 0);
    if (!data) return std::nullopt;
    // Eight clusters per byte of the bitmap's content; none beyond it.
    const int64_t data_size = std::max<int64_t>(0, attribute_data_size(*data));
    int64_t clusters = volume.cluster_count();
    // The guard keeps data_size * 8 from overflowing; a larger size sets no limit.
    if (data_size < INT64_MAX / 8) clusters = std::min(clusters, data_size * 8);
    if (source_bytes > 0) clusters = std::min(clusters, source_bytes / volume.cluster_size());
    if (!data->non_resident()) return clear_bits(data->value(), clusters);

    const auto runs = RunMap::decode(*data);
    const int64_t cluster_bits = volume.cluster_size() * 8;
    std::vector<std::byte> chunk(static_cast<std::size_t>(kChunkClusters * volume.cluster_size()));
    const auto chunk_bits = static_cast<int64_t>(chunk.size()) * 8;
    int64_t clear = 0;
    for (int64_t first = 0; first < clusters; first += chunk_bits) {
        // A chunk holds whole clusters, so this division is exact: with 4096-byte clusters a chunk
        // covers 2097152 bits, and the second pass starts at cluster 64 of the bitmap.
        volume.read_runs(*runs, kChunkClusters, chunk, first / cluster_bits);
        clear += clear_bits(chunk, std::min(chunk_bits, clusters - first));
    }
    return clear;
}

}  // namespace

std::optional<int64_t> ntfs_free_bytes(Session& session, char letter, int64_t source_bytes) {
    NtfsVolume volume(session);
    std::optional<int64_t> clusters;
    if (volume.open_ntfs_volume(letter) && volume.load_mft()) clusters = free_clusters(volume, source_bytes);
    // Both calls run after a failure too.
    volume.release_mft();
    volume.close_ntfs_volume();
    if (!clusters) return std::nullopt;
    return *clusters * volume.cluster_size();
}

}  // namespace tallowin
