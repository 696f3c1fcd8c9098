/*
 * Works out what a mapped drive holds: its size, file system, cluster size, free space and where
 * its cluster heap begins. Control enters at probe_drive, which sizes the source, reads the first
 * sector and classifies it from its bytes alone. When that sector is not recognised,
 * find_boot_copy looks for the volume's own backup, which is installed in the platform before the
 * volume is opened and read again. Only then are the figures of the recognised file system filled
 * in, so they describe whichever boot sector was accepted. Each early return hands back what was
 * gathered up to that point.
 */
#include "commands/drive_probe.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include <blkid/blkid.h>

#include "commands/blkid_source.h"
#include "disk/tbuffer.h"
#include "exfat/exfat_boot_sector.h"
#include "exfat/exfat_volume.h"
#include "fat/fat_boot_sector.h"
#include "fat/fat_layout.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_free_space.h"

namespace tallowin {
namespace {

constexpr std::size_t kOemName = 0x03;
constexpr std::size_t kOemNameLength = 8;

// Zero needs its own test, since 0 & (0 - 1) is 0 as well. For 4096 the mask is 4095 and no bit is
// shared; for 4097 the top bit survives.
bool power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The view points into `boot` and must not outlive it. It is 8 bytes with the padding kept, so
// names are compared with their trailing spaces.
std::string_view oem_name(Bytes boot) {
    const Bytes field = slice(boot, kOemName, kOemNameLength);
    return {reinterpret_cast<const char*>(field.data()), field.size()};
}

// Gives 0 when the size cannot be learned or the offset lies at or past the end. A length of 0 or
// less means "to the end": with 1000 bytes and offset 100, length 0 gives 900, length 300 gives
// 300, and length 5000 is cut to 900.
int64_t source_size(const VolumeSource& source) {
    if (source.memory) return static_cast<int64_t>(source.memory->size());
    const BlkidSource blkid(source.path);
    if (!blkid.probe()) return 0;
    const blkid_loff_t size = blkid_probe_get_size(blkid.probe());
    if (size <= source.offset) return 0;
    const int64_t rest = size - source.offset;
    return source.length > 0 ? std::min<int64_t>(source.length, rest) : rest;
}

// The FAT's free entries, counted over the clusters of the data area. The
// FAT is read only as far as the source holds it, so no boot-sector field
// can make the probe allocate more than the source's size.
int64_t fat_free_bytes(RawVolume& volume, const FatLayout& layout, int64_t source_bytes) {
    // A result of 0 stands both for a full volume and for a table that could not be counted;
    // callers cannot tell them apart.
    const int64_t clusters = layout.data_clusters();
    if (clusters <= 0) return 0;
    const int64_t fat_bytes = static_cast<int64_t>(layout.width == 32 ? layout.fatsz32 : layout.fatsz16) * layout.bps;
    // The offset just past the last counted entry, plus 4 spare bytes. With 1000 clusters of FAT32
    // that is entry 1002, at 4008, so 4012 bytes. The cap keeps the narrowing to 32 bits from
    // wrapping to a small index.
    const int64_t needed = layout.entry_offset(static_cast<uint32_t>(std::min<int64_t>(clusters + 2, 0xFFFFFFFF))) + 4;
    // The spare bytes may reach past the table, hence the + 4 on the right; the entries themselves
    // must fit inside it.
    if (fat_bytes <= 0 || needed > fat_bytes + 4 || needed > source_bytes - layout.fat_start_bytes()) return 0;
    std::vector<std::byte> fat(static_cast<std::size_t>(needed));
    if (volume.read_at(fat.data(), static_cast<std::size_t>(needed), layout.fat_start_bytes()) != needed) return 0;
    int64_t free_clusters = 0;
    // Entries 0 and 1 describe no cluster, so data clusters run from 2 to clusters + 1.
    for (int64_t c = 2; c < clusters + 2; ++c) {
        const auto cluster = static_cast<uint32_t>(c);
        if (decode_fat_entry(slice_from(fat, static_cast<std::size_t>(layout.entry_offset(cluster))), layout.width,
                             cluster) == 0)
            ++free_clusters;
    }
    return free_clusters * layout.cluster_bytes();
}

// Read little-endian, 0xAA55 is the byte 55 followed by AA.
bool signed_boot_sector(Bytes sector) { return u16le(sector, fat_boot::kSignature) == 0xAA55; }

}  // namespace

// The sector size is unknown while the first sector is unreadable, so each layout is tried with
// sizes from 512 to 4096. The first match wins, in the order FAT32, exFAT, NTFS. Offsets passed to
// `read` count from the volume's start, and a short read counts as no copy.
std::optional<BootCopy> find_boot_copy(const ReadAt& read, int64_t volume_bytes) {
    const auto bytes_at = [&](int64_t offset, int64_t count) {
        std::vector<std::byte> bytes;
        // Subtracting on this side avoids an overflow of offset + count. A volume shorter than
        // `count` makes the right side negative, so a volume size of 0 finds nothing.
        if (offset < 0 || count <= 0 || offset > volume_bytes - count) return bytes;
        bytes.resize(static_cast<std::size_t>(count));
        if (read(bytes.data(), bytes.size(), offset) != count) bytes.clear();
        return bytes;
    };
    constexpr int64_t kFat32CopySector = 6, kFat32CopySectors = 3, kExfatCopySector = 12, kExfatRegionSectors = 12;
    for (const int64_t sector_bytes : {512, 1024, 2048, 4096}) {
        const auto copy = bytes_at(kFat32CopySector * sector_bytes, kFat32CopySectors * sector_bytes);
        if (copy.empty() || !signed_boot_sector(copy) || boot_sector_file_system(copy) != FileSystem::fat32) continue;
        // The copy must name the sector size being tried, otherwise the sector number returned
        // would not match the place it was read from. At 512 the copy is read at 3072, at 4096 at
        // 24576.
        if (u16le(copy, fat_boot::kBytesPerSector) != sector_bytes ||
            u16le(copy, fat_boot::kBackupBootSector) != kFat32CopySector ||
            !read_fat_layout(copy, FileSystem::fat32, volume_bytes))
            continue;
        return BootCopy{FileSystem::fat32, kFat32CopySector, copy};
    }
    for (int shift = 9; shift <= 12; ++shift) {
        const int64_t sector_bytes = int64_t{1} << shift;
        const auto copy = bytes_at(kExfatCopySector * sector_bytes, kExfatRegionSectors * sector_bytes);
        if (copy.empty() || !signed_boot_sector(copy) || boot_sector_file_system(copy) != FileSystem::exfat) continue;
        // Shift 9 means 512-byte sectors, with the copy at 6144; a copy that states another shift
        // was met at the wrong scale.
        if (u8(copy, exfat_boot::kBytesPerSectorShift) != shift) continue;
        return BootCopy{FileSystem::exfat, kExfatCopySector, copy};
    }
    for (const int64_t sector_bytes : {512, 1024, 2048, 4096}) {
        // A volume of 1048576 bytes with 512-byte sectors has its last sector at 2047, and the
        // copy must count exactly 2047 sectors.
        const int64_t last = volume_bytes / sector_bytes - 1;
        const auto copy = bytes_at(last * sector_bytes, sector_bytes);
        // Sector 0 is the boot sector itself, so a `last` of 0 cannot be a copy.
        if (last < 1 || copy.empty() || !signed_boot_sector(copy) || boot_sector_file_system(copy) != FileSystem::ntfs) continue;
        const int64_t sectors = s64le(copy, ntfs_boot::kTotalSectors);
        // The copy lies just past the sectors the volume counts: a whole
        // disk whose last partition is NTFS ends in that partition's copy,
        // which counts fewer.
        if (u16le(copy, ntfs_boot::kBytesPerSector) != sector_bytes || sectors != last) continue;
        return BootCopy{FileSystem::ntfs, last, copy};
    }
    return std::nullopt;
}

// The OEM name decides for NTFS and exFAT before the FAT fields are looked at. The 55 AA signature
// is not tested here; find_boot_copy checks it separately.
FileSystem boot_sector_file_system(Bytes boot) {
    using namespace fat_boot;
    if (oem_name(boot) == "NTFS    ") return FileSystem::ntfs;
    if (oem_name(boot) == "EXFAT   ") return FileSystem::exfat;
    const uint32_t bps = u16le(boot, kBytesPerSector);
    const uint32_t spc = u8(boot, kSectorsPerCluster);
    if (!power_of_two(bps) || bps < 512 || bps > 4096 || !power_of_two(spc)) return FileSystem::none;
    if (u16le(boot, kReservedSectors) == 0 || u8(boot, kFatCount) == 0) return FileSystem::none;
    // FAT32 keeps its table size in the 32-bit field and has no fixed root directory; FAT12 and
    // FAT16 are the reverse. A mixture is taken for neither.
    if (u16le(boot, kFatSize16) == 0 && u32le(boot, kFatSize32) != 0 && u16le(boot, kRootEntries) == 0) return FileSystem::fat32;
    if (u16le(boot, kFatSize16) != 0 && u16le(boot, kRootEntries) != 0) return FileSystem::fat;
    return FileSystem::none;
}

DriveInfo probe_drive(Session& session, char letter) {
    DriveInfo drive;
    drive.letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    const VolumeSource* source = session.platform.source(drive.letter);
    if (!source) return drive;
    // A container's disk is as large as its library says, not as its file.
    drive.total_bytes = session.platform.source_format(drive.letter) == ImageFormat::raw
                            ? source_size(*source)
                            : std::max<int64_t>(0, session.platform.source_bytes(drive.letter));
    // The division is done in integers, so a part of a MiB is dropped: 1.5 MiB gives 1.
    drive.size_mb = static_cast<double>(drive.total_bytes / 1048576);

    // A copy taken at an earlier probe is looked for again.
    if (source->boot_region) session.platform.replace_boot_region(drive.letter, {});
    // Opened after any earlier copy is dropped, so this read shows the volume's own first sector.
    auto volume = session.platform.open_volume(drive.letter, false);
    if (!volume) return drive;
    std::array<std::byte, fat_boot::kSize> boot{};
    if (volume->read_at(boot.data(), boot.size(), 0) != static_cast<int64_t>(boot.size())) return drive;
    drive.file_system = boot_sector_file_system(boot);
    if (drive.file_system == FileSystem::none) {
        const auto read = [&volume](std::byte* destination, std::size_t count, int64_t offset) {
            return volume->read_at(destination, count, offset);
        };
        if (auto copy = find_boot_copy(read, drive.total_bytes)) {
            drive.boot_copy_sector = copy->sector;
            session.platform.replace_boot_region(drive.letter, std::move(copy->region));
            // Opened anew so that sector 0 now comes from the copy. `boot` is overwritten with it,
            // and the fields decoded below rely on that.
            volume = session.platform.open_volume(drive.letter, false);
            if (!volume || volume->read_at(boot.data(), boot.size(), 0) != static_cast<int64_t>(boot.size())) return drive;
            drive.file_system = boot_sector_file_system(boot);
        }
    }
    // A first value for every file system; the exFAT branch replaces it with its own layout's
    // figure, or with 0 when the volume does not open.
    drive.cluster_size = static_cast<int32_t>(u16le(boot, fat_boot::kBytesPerSector) *
                                              decode_sectors_per_cluster(u8(boot, fat_boot::kSectorsPerCluster)));
    if (is_fat(drive.file_system)) {
        if (const auto layout = read_fat_layout(boot, drive.file_system, drive.total_bytes)) {
            drive.free_bytes = fat_free_bytes(*volume, *layout, drive.total_bytes);
            drive.volume_bytes = layout->total_sectors * layout->bps;
            // Cluster c starts at heap_offset + (c - heap_first_cluster) * cluster_size, which
            // puts cluster 2 at the first data sector.
            drive.heap_offset = layout->data_start_sector() * layout->bps;
            drive.heap_first_cluster = 2;
        }
    } else if (drive.file_system == FileSystem::exfat) {
        std::string why;
        if (auto exfat = ExfatVolume::open(session.platform, drive.letter, drive.total_bytes, why)) {
            drive.cluster_size = static_cast<int32_t>(exfat->layout().cluster_bytes());
            drive.free_bytes = exfat->free_clusters() * exfat->layout().cluster_bytes();
            drive.volume_bytes = exfat->layout().volume_bytes();
            drive.heap_offset = exfat->layout().heap_start();
            drive.heap_first_cluster = 2;
        } else {
            drive.cluster_size = 0;
        }
    } else if (drive.file_system == FileSystem::ntfs) {
        // Free space that cannot be determined is reported as 0.
        drive.free_bytes = ntfs_free_bytes(session, drive.letter, drive.total_bytes).value_or(0);
        const int64_t sectors = s64le(boot, ntfs_boot::kTotalSectors);
        const int64_t sector_bytes = u16le(boot, ntfs_boot::kBytesPerSector);
        // Dividing first keeps the product within 64 bits whatever the boot sector claims;
        // otherwise volume_bytes keeps its default.
        if (sectors > 0 && sector_bytes > 0 && sectors <= INT64_MAX / sector_bytes)
            drive.volume_bytes = sectors * sector_bytes;
        // NTFS numbers its clusters from the volume's first byte.
        if (drive.cluster_size > 0) {
            drive.heap_offset = 0;
            drive.heap_first_cluster = 0;
        }
    }
    return drive;
}

}  // namespace tallowin
