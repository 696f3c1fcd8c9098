#include "fat/fat_layout.h"

#include "fat/fat_boot_sector.h"

namespace tallowin {

int64_t FatLayout::data_start_sector() const {
    if (width == 32) return rsv + static_cast<int64_t>(nfat) * fatsz32;
    return root_start_sector() + root_sectors();
}

uint32_t FatLayout::end_of_chain() const {
    switch (width) {
        case 12: return 0xFF8;
        case 16: return 0xFFF8;
        default: return 0x0FFFFFF8;
    }
}

int fat_width(FileSystem file_system, int64_t total_bytes, uint32_t spc, uint32_t bps) {
    if (file_system == FileSystem::fat32) return 32;
    if (spc == 0 || bps == 0) return 16;
    // FAT12 and FAT16 share one name; the cluster count of the whole volume tells them apart.
    return total_bytes / spc / bps < 4087 ? 12 : 16;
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
    if (layout.bps == 0 || layout.spc == 0) return std::nullopt;
    layout.width = fat_width(file_system, total_bytes, layout.spc, layout.bps);
    return layout;
}

uint32_t fat_entry(TBuffer& reader, const FatLayout& layout, uint32_t cluster) {
    int64_t offset = 0;
    switch (layout.width) {
        case 12: offset = cluster + cluster / 2; break;
        case 16: offset = 2 * static_cast<int64_t>(cluster); break;
        default: offset = 4 * static_cast<int64_t>(cluster); break;
    }
    std::array<std::byte, 4> bytes{};
    // An entry that cannot be read is not free: it ends a chain, a free run
    // and nothing is recovered from it.
    if (reader.read_bytes(4, bytes.data(), layout.fat_start_bytes() + offset) == 0) return layout.end_of_chain() | 0x7;
    switch (layout.width) {
        case 12: {
            const uint16_t word = u16le(bytes, 0);
            return (cluster % 2 == 1 ? word >> 4 : word) & 0x0FFF;
        }
        case 16: return u16le(bytes, 0);
        default: return u32le(bytes, 0) & 0x0FFFFFFF;
    }
}

uint32_t fat_next_cluster(TBuffer& reader, const FatLayout& layout, uint32_t cluster, bool deleted_mode) {
    const uint32_t value = fat_entry(reader, layout, cluster);
    if (deleted_mode && value == 0) return layout.width == 32 ? 0x0FFFFFF8 : 0xFFF8;
    return value;
}

}  // namespace tallowin
