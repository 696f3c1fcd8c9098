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

struct FatLayout {
    uint32_t bps = 0;           // bytes per sector
    uint32_t spc = 0;           // sectors per cluster
    uint32_t rsv = 0;           // reserved sectors
    uint32_t nfat = 0;
    uint32_t root_entries = 0;  // FAT12/16 root
    uint32_t fatsz16 = 0;
    uint32_t fatsz32 = 0;
    uint32_t root_cluster = 0;  // FAT32 root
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
    uint32_t end_of_chain() const;
};

// Decodes the boot sector of a FAT or FAT32 drive; nullopt when it gives no usable geometry (a zero sector size or
// cluster size), so that no division by zero can follow.
std::optional<FatLayout> read_fat_layout(Bytes boot_sector, FileSystem file_system, int64_t total_bytes);

// The FAT width of a drive: FAT32 gives 32, FAT 12 or 16 by cluster count.
int fat_width(FileSystem file_system, int64_t total_bytes, uint32_t spc, uint32_t bps);

// The entry of cluster c in the first FAT.
uint32_t fat_entry(TBuffer& reader, const FatLayout& layout, uint32_t cluster);

// The next cluster of a chain; in deleted mode a freed entry ends the chain.
uint32_t fat_next_cluster(TBuffer& reader, const FatLayout& layout, uint32_t cluster, bool deleted_mode);

}  // namespace tallowin
