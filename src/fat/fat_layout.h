#pragma once
// Where things lie on a FAT volume: the boot-sector geometry, the regions,
// FAT entry decoding and chain ends.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/file_system.h"
#include "disk/le.h"
#include "disk/tbuffer.h"

namespace tallowin {

// The FAT width's end-of-chain value: 0xFF8, 0xFFF8 or 0x0FFFFFF8.
uint32_t fat_end_of_chain(int width);
// Byte offset of cluster c's entry from the start of a FAT of this width.
int64_t fat_entry_offset(int width, uint32_t cluster);
// Cluster c's entry from `entry`, the bytes from the entry's offset on (at
// least 2 bytes for widths 12 and 16, 4 for 32; missing bytes read as 0).
uint32_t decode_fat_entry(Bytes entry, int width, uint32_t cluster);

// Below this many data clusters a volume is FAT12, below the second FAT16.
inline constexpr int64_t kFat12MaxClusters = 4085;
inline constexpr int64_t kFat16MaxClusters = 65525;

struct FatLayout {
    uint32_t bps = 0;           // bytes per sector
    uint32_t spc = 0;           // sectors per cluster
    uint32_t rsv = 0;           // reserved sectors
    uint32_t nfat = 0;
    uint32_t root_entries = 0;  // FAT12/16 root
    uint32_t fatsz16 = 0;
    uint32_t fatsz32 = 0;
    uint32_t root_cluster = 0;  // FAT32 root
    int64_t total_sectors = 0;  // the volume's sectors of bps bytes
    int width = 0;              // 12, 16 or 32

    int64_t cluster_bytes() const { return static_cast<int64_t>(spc) * bps; }
    int64_t fat_start_bytes() const { return static_cast<int64_t>(rsv) * bps; }
    // The FAT12/16 root region, in sectors of bps bytes.
    int64_t root_start_sector() const { return rsv + static_cast<int64_t>(nfat) * fatsz16; }
    int64_t root_sectors() const { return bps == 0 ? 0 : static_cast<int64_t>(root_entries) * 32 / bps; }
    int64_t root_bytes() const { return static_cast<int64_t>(root_entries) * 32; }
    int64_t data_start_sector() const;
    // Byte offset of cluster c (c >= 2) on the volume.
    int64_t cluster_offset(int64_t cluster) const {
        return (data_start_sector() + (cluster - 2) * static_cast<int64_t>(spc)) * bps;
    }
    // Clusters of the data area: what follows the reserved sectors, the FATs
    // and the root region, in whole clusters.
    int64_t data_clusters() const;
    // One past the last cluster of the volume: the data clusters follow
    // cluster 2, as far as the FAT (and the part of it the source holds,
    // `source_bytes`) has entries for them. A hostile boot sector's sizes
    // thus never make a walk over the FAT longer than the source.
    uint32_t cluster_limit(int64_t source_bytes) const;
    // The one end-of-chain value of this width: an entry at or above it ends a chain.
    uint32_t end_of_chain() const { return fat_end_of_chain(width); }
    // Byte offset of cluster c's entry from the start of the FAT.
    int64_t entry_offset(uint32_t cluster) const { return fat_entry_offset(width, cluster); }
};

// Decodes the boot sector of a FAT or FAT32 drive; nullopt when it gives no
// usable geometry (a zero sector size or cluster size), so that no division
// by zero can follow. `total_bytes` (the source's size) stands in for a boot
// sector that gives no sector count.
std::optional<FatLayout> read_fat_layout(Bytes boot_sector, FileSystem file_system, int64_t total_bytes);

// The FAT width of a drive: FAT32 gives 32; FAT gives 12 or 16 by the number
// of data clusters, as the file system itself decides it.
int fat_width(FileSystem file_system, int64_t data_clusters);

// The entry of cluster c in the first FAT.
uint32_t fat_entry(TBuffer& reader, const FatLayout& layout, uint32_t cluster);

// The next cluster of a chain; in deleted mode a freed entry ends the chain.
uint32_t fat_next_cluster(TBuffer& reader, const FatLayout& layout, uint32_t cluster, bool deleted_mode);

}  // namespace tallowin
