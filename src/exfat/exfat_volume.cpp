#include "exfat/exfat_volume.h"

#include <algorithm>
#include <bit>
#include <unordered_set>

#include "exfat/exfat_boot_sector.h"
#include "exfat/exfat_entry.h"

namespace tallowin {
namespace {

// Following a chain costs one disk read per block rather than one per entry; a block holds 65536 /
// 4 = 16384 entries.
constexpr std::size_t kFatBlockBytes = 64 * 1024;
// A root folder larger than this is not searched for the bitmap and table.
constexpr int64_t kRootSearchClusters = 256;
// The up-case table holds at most one unit per UTF-16 value (and its
// compressed form less).
constexpr int64_t kMaxUpcaseBytes = 2 * 65536;

// Shared by the boot region and up-case table checksums. Unsigned arithmetic drops the overflow of
// the final addition.
uint32_t rotate_add(uint32_t sum, uint8_t byte) { return ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + byte; }

bool all_zero(Bytes bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

}  // namespace

// The checks build on one another: the shifts are bounded before anything is shifted by them, and
// the volume length before the heap is measured against it. The move to a second FAT comes last,
// because the fit checks need the offset of the first one.
std::optional<ExfatLayout> read_exfat_layout(Bytes boot, std::string& why) {
    using namespace exfat_boot;
    if (!fits(boot, 0, kSize)) {
        why = "the boot sector is short";
        return std::nullopt;
    }
    const Bytes name = slice(boot, kFileSystemName, kFileSystemNameLength);
    if (std::string_view(reinterpret_cast<const char*>(name.data()), name.size()) != kSignature) {
        why = "no exFAT boot sector";
        return std::nullopt;
    }
    if (!all_zero(slice(boot, kMustBeZero, kMustBeZeroLength)) || u16le(boot, kBootSignature) != kBootSignatureValue) {
        why = "the boot sector is damaged";
        return std::nullopt;
    }
    ExfatLayout layout;
    layout.sector_shift = u8(boot, kBytesPerSectorShift);
    layout.cluster_shift = u8(boot, kSectorsPerClusterShift);
    layout.volume_sectors = u64le(boot, kVolumeLength);
    layout.fat_offset = u32le(boot, kFatOffset);
    layout.fat_length = u32le(boot, kFatLength);
    layout.heap_offset = u32le(boot, kClusterHeapOffset);
    layout.cluster_count = u32le(boot, kClusterCount);
    layout.root_cluster = u32le(boot, kRootCluster);
    const uint8_t fats = u8(boot, kNumberOfFats);
    if (layout.sector_shift < kMinSectorShift || layout.sector_shift > kMaxSectorShift ||
        layout.cluster_shift > kMaxClusterShift - layout.sector_shift) {
        why = "the sector or cluster size is out of range";
        return std::nullopt;
    }
    // Every sector count is checked against the volume's length in sectors,
    // which itself must be a byte count that fits.
    const uint64_t sectors = layout.volume_sectors;
    // The bound keeps the volume's byte length within 2^62, so it fits the signed 64-bit offsets
    // derived from the layout. With 512-byte sectors (shift 9) that allows 2^53 sectors.
    if (sectors == 0 || sectors > (uint64_t{1} << (62 - layout.sector_shift)) || (fats != 1 && fats != 2)) {
        why = "the volume length or number of FATs is out of range";
        return std::nullopt;
    }
    // Widened to 64 bits before multiplying and adding, since 32-bit values could wrap and pass
    // the comparison with the heap offset.
    const uint64_t fat_end = uint64_t{layout.fat_offset} + uint64_t{layout.fat_length} * fats;
    // Two reserved entries precede the one for cluster 2, so 1000 clusters need 1002 * 4 = 4008
    // bytes, or eight sectors of 512.
    const uint64_t needed_fat_bytes = (uint64_t{layout.cluster_count} + 2) * 4;
    if (layout.fat_offset < static_cast<uint32_t>(kBootRegionSectors * 2) ||
        (uint64_t{layout.fat_length} << layout.sector_shift) < needed_fat_bytes || fat_end > layout.heap_offset) {
        why = "the FAT does not fit before the cluster heap";
        return std::nullopt;
    }
    const uint64_t heap_sectors = uint64_t{layout.cluster_count} << layout.cluster_shift;
    // The heap offset is compared first, as the unsigned subtraction after it would otherwise
    // wrap. The cap on the count makes 0xFFFFFFF6 the highest cluster number, one below kExfatBad,
    // so valid_cluster rejects both the bad and the end-of-chain values and chain walks stop on
    // them.
    if (layout.heap_offset > sectors || heap_sectors > sectors - layout.heap_offset || layout.cluster_count == 0 ||
        layout.cluster_count > 0xFFFFFFF5u) {
        why = "the cluster heap does not fit in the volume";
        return std::nullopt;
    }
    if (!layout.valid_cluster(layout.root_cluster)) {
        why = "the root folder's cluster is out of range";
        return std::nullopt;
    }
    // A second FAT is the active one when the volume flags say so.
    if (fats == 2 && (u16le(boot, kVolumeFlags) & 1)) layout.fat_offset += layout.fat_length;
    return layout;
}

// The skipped positions are offsets from the start of the region, so they match in the first
// sector only; the same offsets in later sectors are summed.
uint32_t boot_region_checksum(Bytes sectors, std::size_t sector_bytes) {
    uint32_t sum = 0;
    const std::size_t length = std::min(sectors.size(), sector_bytes * exfat_boot::kChecksummedSectors);
    for (std::size_t i = 0; i < length; ++i) {
        if (i == exfat_boot::kVolumeFlags || i == exfat_boot::kVolumeFlags + 1 || i == exfat_boot::kPercentInUse)
            continue;
        sum = rotate_add(sum, u8(sectors, i));
    }
    return sum;
}

// The checksum covers the table's bytes as stored, before expansion. Mappings already read stay in
// the map even when the result is untrusted, so users of upper() must look at `trusted`
// themselves.
UpcaseTable expand_upcase_table(Bytes table, uint32_t expected_checksum) {
    // The map holds units up to the last one the table maps to another;
    // every unit past it is its own upper case.
    UpcaseTable upcase;
    uint32_t sum = 0;
    for (std::size_t i = 0; i < table.size(); ++i) sum = rotate_add(sum, u8(table, i));
    // Compressed tables hold 0xFFFF then a count for a run of identity
    // mappings; everything else maps one unit.
    constexpr std::size_t kUnits = 65536;
    std::size_t unit = 0;
    bool complete = false;
    for (std::size_t offset = 0; fits(table, offset, 2) && unit < kUnits; offset += 2) {
        const uint16_t value = u16le(table, offset);
        // At unit 0, the pair 0xFFFF, 0x0061 moves straight to unit 0x61. A 0xFFFF with no count
        // after it is taken as a plain mapping.
        if (value == 0xFFFF && fits(table, offset + 2, 2)) {
            offset += 2;
            unit += u16le(table, offset);
            continue;
        }
        // Identity mappings do not grow the map. If unit 0x61 mapping to 0x41 is the first
        // difference, the map grows to 98 units, 0 to 96 are filled with themselves, and the last
        // becomes 0x41.
        if (value != unit) {
            const std::size_t had = upcase.map.size();
            if (had <= unit) {
                upcase.map.resize(unit + 1);
                for (std::size_t u = had; u < unit; ++u) upcase.map[u] = static_cast<uint16_t>(u);
            }
            upcase.map[unit] = value;
        }
        ++unit;
    }
    // A table that stops before the Latin letters cannot be the volume's.
    complete = unit >= 128;
    upcase.trusted = complete && !table.empty() && sum == expected_checksum;
    return upcase;
}

// Accepts a region only when its boot sector passes the layout checks and its checksum matches. A
// required_shift of 0 takes the sector size the boot sector gives; another value must equal it.
std::optional<ExfatLayout> ExfatVolume::read_boot_region(int64_t start, int required_shift, std::string& why) {
    std::vector<std::byte> boot(exfat_boot::kSize);
    if (!read_exact(boot.data(), boot.size(), start)) {
        why = "the boot sector cannot be read";
        return std::nullopt;
    }
    const auto layout = read_exfat_layout(boot, why);
    if (!layout) return std::nullopt;
    // The backup's position depends on the sector size, so a boot sector found at the offset for
    // one size but declaring another is not that volume's backup.
    if (required_shift != 0 && layout->sector_shift != required_shift) {
        why = "no exFAT boot sector";
        return std::nullopt;
    }
    const auto sector = static_cast<std::size_t>(layout->sector_bytes());
    std::vector<std::byte> sectors(sector * exfat_boot::kBootRegionSectors);
    if (!read_exact(sectors.data(), sectors.size(), start)) {
        why = "the boot region cannot be read";
        return std::nullopt;
    }
    const uint32_t sum = boot_region_checksum(sectors, sector);
    const Bytes check = slice(sectors, sector * exfat_boot::kChecksumSector, sector);
    // The checksum sector is filled with the same 32-bit value, and a single differing copy
    // rejects the region.
    for (std::size_t i = 0; i + 4 <= check.size(); i += 4) {
        if (u32le(check, i) != sum) {
            why = "the boot region's checksum does not match";
            return std::nullopt;
        }
    }
    return layout;
}

std::optional<ExfatVolume> ExfatVolume::open(Platform& platform, char letter, int64_t source_bytes,
                                             std::string& why) {
    ExfatVolume volume;
    volume.source_ = platform.open_volume(letter, false);
    if (!volume.source_) {
        why = "the volume cannot be opened";
        return std::nullopt;
    }
    // A size of zero or less from the caller means it is unknown, and the source is asked instead.
    volume.source_bytes_ = source_bytes > 0 ? source_bytes : volume.source_->size();
    auto layout = volume.read_boot_region(0, 0, why);
    // A damaged main boot region leaves the backup that follows it, at
    // twelve sectors of whatever size the backup itself gives.
    for (int shift = exfat_boot::kMinSectorShift; !layout && shift <= exfat_boot::kMaxSectorShift; ++shift) {
        // The reason a backup fails is dropped, so the caller gets the one for the main region.
        // With 512-byte sectors the backup is tried at 12 * 512 = 6144.
        std::string backup_why;
        layout = volume.read_boot_region(int64_t{exfat_boot::kBootRegionSectors} << shift, shift, backup_why);
    }
    if (!layout) return std::nullopt;
    volume.layout_ = *layout;
    // The result is not needed to open the volume: without a bitmap, bitmap_found() is false and
    // cluster_taken() reports each cluster as taken.
    volume.load_bitmap_and_upcase();
    return volume;
}

// A request that starts outside the source gets only zeros and a count of 0, and one that crosses
// the end is cut there. When the size is not known, the limit is left to the source.
int64_t ExfatVolume::read(std::byte* destination, std::size_t count, int64_t offset) {
    if (count == 0) return 0;
    int64_t got = 0;
    if (offset >= 0 && (source_bytes_ <= 0 || offset < source_bytes_)) {
        std::size_t want = count;
        if (source_bytes_ > 0) want = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(count), source_bytes_ - offset));
        got = std::max<int64_t>(0, source_->read_at(destination, want, offset));
    }
    std::fill(destination + got, destination + count, std::byte{0});
    return got;
}

// Whatever cannot be shown to be free counts as taken. The range checks must come before the
// bitmap lookup, which indexes without a check of its own: cluster 12 is index 10, so bit 2 of
// byte 1.
bool ExfatVolume::cluster_taken(uint32_t cluster) const {
    if (!layout_.valid_cluster(cluster)) return true;
    const uint32_t index = cluster - 2;
    if (index >= bitmap_clusters_) return true;
    if (source_bytes_ > 0 && layout_.cluster_offset(cluster) + layout_.cluster_bytes() > source_bytes_) return true;
    return (bitmap_[index / 8] >> (index % 8)) & 1;
}

// Bits past the last covered cluster must not be counted: with 20 clusters, two whole bytes are
// counted and the third is masked with 0x0F. Clusters the bitmap does not cover are not reported
// as free.
int64_t ExfatVolume::free_clusters() const {
    int64_t used = 0;
    const uint32_t whole = bitmap_clusters_ / 8;
    for (uint32_t i = 0; i < whole; ++i) used += std::popcount(bitmap_[i]);
    if (const uint32_t rest = bitmap_clusters_ % 8; rest != 0)
        used += std::popcount(static_cast<uint8_t>(bitmap_[whole] & ((1u << rest) - 1)));
    return int64_t{bitmap_clusters_} - used;
}

uint32_t ExfatVolume::fat_entry(uint32_t cluster) {
    const int64_t offset = int64_t{cluster} * 4;
    if (offset + 4 > (int64_t{layout_.fat_length} << layout_.sector_shift)) return kExfatBad;
    const int64_t block = offset / static_cast<int64_t>(kFatBlockBytes) * static_cast<int64_t>(kFatBlockBytes);
    if (block != fat_block_start_) {
        // Never past the FAT's end: what follows is the cluster heap.
        const int64_t fat_bytes = int64_t{layout_.fat_length} << layout_.sector_shift;
        fat_block_.assign(kFatBlockBytes, std::byte{0});
        read(fat_block_.data(), static_cast<std::size_t>(std::min(static_cast<int64_t>(kFatBlockBytes), fat_bytes - block)),
             layout_.fat_start() + block);
        fat_block_start_ = block;
    }
    return u32le(fat_block_, static_cast<std::size_t>(offset - block));
}

bool ExfatVolume::load_bitmap_and_upcase() {
    using namespace exfat_entry;
    const int64_t cluster_bytes = layout_.cluster_bytes();
    std::vector<std::byte> cluster(static_cast<std::size_t>(cluster_bytes));
    std::unordered_set<uint32_t> seen;
    uint32_t current = layout_.root_cluster;
    bool bitmap_done = false;
    bool upcase_done = false;
    for (int64_t n = 0; n < kRootSearchClusters && layout_.valid_cluster(current) && seen.insert(current).second; ++n) {
        read(cluster.data(), cluster.size(), layout_.cluster_offset(current));
        for (std::size_t offset = 0; offset + kSize <= cluster.size(); offset += kSize) {
            const Bytes entry = slice(cluster, offset, kSize);
            const uint8_t type = u8(entry, kType);
            if (type == kEndOfDirectory) return bitmap_done;
            const uint32_t first = u32le(entry, kFirstCluster);
            const uint64_t length = u64le(entry, kDataLength);
            // The first bitmap is the one of the first FAT, the only one
            // outside TexFAT.
            if (type == kAllocationBitmap && !bitmap_done && layout_.valid_cluster(first) &&
                (u8(entry, kBitmapFlags) & 1) == 0) {
                bitmap_done = true;
                const uint64_t full = (uint64_t{layout_.cluster_count} + 7) / 8;
                const uint64_t bytes = std::min<uint64_t>(length, full);
                // Never more than the source holds.
                const int64_t start = layout_.cluster_offset(first);
                const int64_t available = source_bytes_ > start ? source_bytes_ - start : 0;
                const auto kept = static_cast<std::size_t>(std::min<uint64_t>(bytes, static_cast<uint64_t>(available)));
                bitmap_.assign(kept, 0);
                const auto got = read(reinterpret_cast<std::byte*>(bitmap_.data()), kept, start);
                bitmap_.resize(static_cast<std::size_t>(got));
                bitmap_clusters_ = static_cast<uint32_t>(std::min<uint64_t>(bitmap_.size() * uint64_t{8}, layout_.cluster_count));
            }
            if (type == kUpcaseTable && !upcase_done && layout_.valid_cluster(first)) {
                upcase_done = true;
                const auto bytes = static_cast<std::size_t>(std::min<uint64_t>(length, kMaxUpcaseBytes));
                std::vector<std::byte> table(bytes);
                const int64_t got = read(table.data(), bytes, layout_.cluster_offset(first));
                table.resize(static_cast<std::size_t>(got));
                upcase_ = expand_upcase_table(table, u32le(entry, kTableChecksum));
            }
            // The rest of the root is the scan's to read.
            if (bitmap_done && upcase_done) return true;
        }
        current = fat_entry(current);
    }
    return bitmap_done;
}

}  // namespace tallowin
