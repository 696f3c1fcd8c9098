/*
 * Turns the boot sector's fields into the volume's geometry and reads FAT entries by it. The
 * fields are copied first and the entry width is settled from the cluster count; region starts,
 * entry offsets and the cluster limit all follow from these. The width must be right before an
 * entry is read, since it selects the FAT size field, the entry's size and its end mark.
 */
#include "fat/fat_layout.h"

#include "fat/fat_boot_sector.h"

#include <algorithm>
#include <array>

namespace tallowin {

// FAT32 keeps its root in ordinary clusters, so data follows the FATs directly; the other widths
// have a fixed root region in between.
int64_t FatLayout::data_start_sector() const {
    if (width == 32) return rsv + static_cast<int64_t>(nfat) * fatsz32;
    return root_start_sector() + root_sectors();
}

int64_t FatLayout::data_clusters() const {
    if (spc == 0) return 0;
    // A partial cluster at the end is dropped, and a data start beyond the volume's end gives 0.
    return std::max<int64_t>(0, (total_sectors - data_start_sector()) / spc);
}

// The limit is exclusive: 1000 data clusters are numbered 2 to 1001, giving 1002. It drops further
// when the FAT, or the part of it inside the source, holds fewer entries.
uint32_t FatLayout::cluster_limit(int64_t source_bytes) const {
    const int64_t fat_bytes = static_cast<int64_t>(width == 32 ? fatsz32 : fatsz16) * bps;
    const int64_t source_fat_bytes = std::max<int64_t>(0, source_bytes - fat_start_bytes());
    const int64_t readable = std::min(fat_bytes, source_fat_bytes);
    // A FAT12 entry takes a byte and a half, the others 2 and 4 bytes.
    const int64_t entries = width == 12 ? readable * 2 / 3 : readable / (width / 8);
    const int64_t limit = std::min({data_clusters() + 2, entries, int64_t{0xFFFFFFFF}});
    return static_cast<uint32_t>(std::max<int64_t>(limit, 0));
}

uint32_t fat_end_of_chain(int width) {
    switch (width) {
        case 12: return 0xFF8;
        case 16: return 0xFFF8;
        default: return 0x0FFFFFF8;
    }
}

int64_t fat_entry_offset(int width, uint32_t cluster) {
    switch (width) {
        // Cluster 4 starts at byte 6 and cluster 5 at byte 7, sharing that byte.
        case 12: return static_cast<int64_t>(cluster) + cluster / 2;
        case 16: return 2 * static_cast<int64_t>(cluster);
        default: return 4 * static_cast<int64_t>(cluster);
    }
}

uint32_t decode_fat_entry(Bytes entry, int width, uint32_t cluster) {
    switch (width) {
        case 12: {
            const uint16_t word = u16le(entry, 0);
            // From the word 0xABCD an odd cluster takes 0xABC and an even one 0xBCD.
            return (cluster % 2 == 1 ? word >> 4 : word) & 0x0FFF;
        }
        case 16: return u16le(entry, 0);
        // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
        default: return u32le(entry, 0) & 0x0FFFFFFF;
    }
}

int fat_width(FileSystem file_system, int64_t data_clusters) {
    if (file_system == FileSystem::fat32) return 32;
    // FAT12 and FAT16 share one name; the count of data clusters tells them apart.
    return data_clusters < kFat12MaxClusters ? 12 : 16;
}

std::optional<FatLayout> read_fat_layout(Bytes boot, FileSystem file_system, int64_t total_bytes) {
    using namespace fat_boot;
    FatLayout layout;
    layout.bps = u16le(boot, kBytesPerSector);
    layout.spc = u8(boot, kSectorsPerCluster);
    layout.rsv = u16le(boot, kReservedSectors);
    layout.nfat = u8(boot, kFatCount);
    layout.root_entries = u16le(boot, kRootEntries);
    layout.fatsz16 = u16le(boot, kFatSize16);
    layout.fatsz32 = u32le(boot, kFatSize32);
    layout.root_cluster = u32le(boot, kRootCluster);
    // Both are divisors further down, so this check has to come first.
    if (layout.bps == 0 || layout.spc == 0) return std::nullopt;
    layout.total_sectors = u16le(boot, kTotalSectors16);
    if (layout.total_sectors == 0) layout.total_sectors = u32le(boot, kTotalSectors32);
    if (layout.total_sectors == 0) layout.total_sectors = total_bytes / layout.bps;
    layout.width = file_system == FileSystem::fat32 ? 32 : 16;  // the region arithmetic of 12 and 16 is the same
    // Needs total_sectors and the provisional width, as data_clusters uses both.
    layout.width = fat_width(file_system, layout.data_clusters());
    return layout;
}

uint32_t fat_entry(TBuffer& reader, const FatLayout& layout, uint32_t cluster) {
    // A FAT12 entry also needs two bytes, as it straddles them.
    const std::size_t width_bytes = layout.width == 32 ? 4 : 2;
    std::array<std::byte, 4> bytes{};
    // An entry that cannot be read is not free: it ends a chain, a free run
    // and nothing is recovered from it.
    if (reader.read_bytes(static_cast<uint32_t>(width_bytes), bytes.data(),
                          layout.fat_start_bytes() + layout.entry_offset(cluster)) !=
        static_cast<int64_t>(width_bytes))
        return layout.end_of_chain();
    return decode_fat_entry(bytes, layout.width, cluster);
}

// Deleting a file frees its FAT entries, so in deleted mode a 0 ends the chain; otherwise the
// caller receives the 0 itself.
uint32_t fat_next_cluster(TBuffer& reader, const FatLayout& layout, uint32_t cluster, bool deleted_mode) {
    const uint32_t value = fat_entry(reader, layout, cluster);
    if (deleted_mode && value == 0) return layout.end_of_chain();
    return value;
}

}  // namespace tallowin
