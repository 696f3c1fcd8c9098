#pragma once
// An exFAT volume opened for reading: the geometry its boot region gives,
// the allocation bitmap and the up-case table that the root folder names,
// and reads of FAT entries and clusters.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/le.h"
#include "disk/platform.h"

namespace tallowin {

struct ExfatLayout {
    int sector_shift = 9;
    int cluster_shift = 0;  // sectors per cluster, as a shift
    uint64_t volume_sectors = 0;
    uint32_t fat_offset = 0;    // sectors
    uint32_t fat_length = 0;    // sectors
    uint32_t heap_offset = 0;   // sectors
    uint32_t cluster_count = 0;
    uint32_t root_cluster = 0;

    int64_t sector_bytes() const { return int64_t{1} << sector_shift; }
    int64_t cluster_bytes() const { return int64_t{1} << (sector_shift + cluster_shift); }
    int64_t fat_start() const { return static_cast<int64_t>(fat_offset) << sector_shift; }
    int64_t heap_start() const { return static_cast<int64_t>(heap_offset) << sector_shift; }
    int64_t volume_bytes() const { return static_cast<int64_t>(volume_sectors) << sector_shift; }
    // Clusters are numbered from 2.
    bool valid_cluster(uint64_t cluster) const { return cluster >= 2 && cluster - 2 < cluster_count; }
    int64_t cluster_offset(uint32_t cluster) const {
        return heap_start() + (static_cast<int64_t>(cluster) - 2) * cluster_bytes();
    }
    // The clusters a content of `bytes` needs.
    int64_t clusters_for(int64_t bytes) const {
        return bytes <= 0 ? 0 : (bytes - 1) / cluster_bytes() + 1;
    }
};

// The boot sector's geometry, or why it cannot be used: each field is
// checked against the others (the FAT before the heap, the heap inside the
// volume, the FAT long enough for the clusters).
std::optional<ExfatLayout> read_exfat_layout(Bytes boot, std::string& why);

// The checksum of a boot region's first eleven sectors, which its twelfth
// repeats; the volume flags and the percentage in use are left out, as they
// change while the volume is mounted.
uint32_t boot_region_checksum(Bytes sectors, std::size_t sector_bytes);

// The up-case table, expanded: UTF-16 units to their upper-case units, as
// far as the last unit the table maps to another (the rest map to
// themselves). A
// table that is missing, short or whose checksum fails leaves the rest as
// the identity, and `trusted` false: name hashes are then not held against
// a set.
struct UpcaseTable {
    std::vector<uint16_t> map;
    bool trusted = false;
    uint16_t upper(uint16_t unit) const { return unit < map.size() ? map[unit] : unit; }
};
UpcaseTable expand_upcase_table(Bytes table, uint32_t expected_checksum);

// The FAT entry values.
inline constexpr uint32_t kExfatFree = 0;
inline constexpr uint32_t kExfatBad = 0xFFFFFFF7;
inline constexpr uint32_t kExfatEndOfChain = 0xFFFFFFFF;

class ExfatVolume {
public:
    // Opens the letter's source and reads the boot region, the bitmap and the
    // up-case table; nullopt with `why` in the log's words when the boot
    // region cannot be used. `source_bytes` is what the source holds.
    static std::optional<ExfatVolume> open(Platform& platform, char letter, int64_t source_bytes, std::string& why);

    const ExfatLayout& layout() const { return layout_; }
    const UpcaseTable& upcase() const { return upcase_; }
    int64_t source_bytes() const { return source_bytes_; }

    // Reads `count` bytes at volume offset `offset`; the bytes read, the
    // rest of `destination` zeroed.
    int64_t read(std::byte* destination, std::size_t count, int64_t offset);
    bool read_exact(std::byte* destination, std::size_t count, int64_t offset) {
        return read(destination, count, offset) == static_cast<int64_t>(count);
    }
    // A cluster the bitmap marks in use, or one it does not cover (a bitmap
    // shorter than the cluster count), or one past the source's end.
    bool cluster_taken(uint32_t cluster) const;
    // The FAT entry of a cluster; kExfatBad for one outside the FAT.
    uint32_t fat_entry(uint32_t cluster);
    // The free clusters of the bitmap.
    int64_t free_clusters() const;
    bool bitmap_found() const { return !bitmap_.empty(); }

private:
    std::optional<ExfatLayout> read_boot_region(int64_t start, int required_shift, std::string& why);
    bool load_bitmap_and_upcase();

    std::unique_ptr<RawVolume> source_;
    ExfatLayout layout_;
    int64_t source_bytes_ = 0;
    std::vector<uint8_t> bitmap_;
    uint32_t bitmap_clusters_ = 0;  // how many clusters the bitmap covers
    UpcaseTable upcase_;
    std::vector<std::byte> fat_block_;
    int64_t fat_block_start_ = -1;
};

}  // namespace tallowin
