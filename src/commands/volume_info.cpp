#include "commands/volume_info.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/blkid_source.h"
#include "commands/drive_probe.h"
#include "commands/partitions.h"
#include "disk/device_access.h"
#include "exfat/exfat_boot_sector.h"
#include "exfat/exfat_volume.h"
#include "fat/fat_layout.h"
#include "ntfs/ntfs_boot_sector.h"

namespace tallowin {
namespace {

// libblkid counts starts and sizes in 512-byte units whatever the device's own sector size: a
// start of 2048 is byte 1048576.
constexpr int64_t kBlkidSector = 512;
constexpr std::size_t kBootSectorSize = 512;

// Where FAT12/16 and FAT32 keep the extended boot record's serial and label.
constexpr std::size_t kSerial16 = 0x27;
constexpr std::size_t kLabel16 = 0x2B;
constexpr std::size_t kSerial32 = 0x43;
constexpr std::size_t kLabel32 = 0x47;
// A 0x29 at the signature offset says that the serial and the label after it are present.
constexpr std::size_t kExtendedSignature16 = 0x26;
constexpr std::size_t kExtendedSignature32 = 0x42;
constexpr std::size_t kLabelSize = 11;
constexpr std::size_t kNtfsSerial = 0x48;

// Bytes outside printable ASCII become '?'. The padding goes first, because the placeholder FAT
// writes for "no label" is compared without its trailing blanks.
std::string trimmed_label(Bytes bytes) {
    std::string label;
    for (const std::byte b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        label += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label == "NO NAME" ? std::string{} : label;
}

// a × b, or -1 when a hostile boot sector's numbers do not fit.
int64_t product(int64_t a, int64_t b) {
    int64_t result = 0;
    return __builtin_mul_overflow(a, b, &result) ? -1 : result;
}

// A block device has an st_size of 0, so its length is where a seek to the end lands. Moving the
// descriptor's position does not disturb the pread, which takes its own offset. Gives 0 when the
// size cannot be found.
int64_t source_bytes(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return 0;
    if (S_ISREG(info.st_mode)) return info.st_size;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    return end > 0 ? end : 0;
}

}  // namespace

PartitionTable read_partition_table(const std::string& path) {
    PartitionTable table;
    if (file_system_at(path, 0) != FileSystem::none) return table;
    const BlkidSource source(path);
    blkid_probe probe = source.probe();
    if (!probe) return table;
    blkid_probe_enable_superblocks(probe, 0);
    blkid_probe_enable_partitions(probe, 1);
    blkid_partlist list = blkid_probe_get_partitions(probe);
    if (!list) return table;
    if (blkid_parttable root = blkid_partlist_get_table(list)) {
        const char* kind = blkid_parttable_get_type(root);
        table.kind = kind != nullptr ? kind : "";
    }
    const int count = blkid_partlist_numof_partitions(list);
    for (int i = 0; i < count; ++i) {
        blkid_partition partition = blkid_partlist_get_partition(list, i);
        if (!partition) continue;
        PartitionEntry entry;
        entry.number = blkid_partition_get_partno(partition);
        entry.offset = static_cast<int64_t>(blkid_partition_get_start(partition)) * kBlkidSector;
        entry.length = static_cast<int64_t>(blkid_partition_get_size(partition)) * kBlkidSector;
        entry.extended = blkid_partition_is_extended(partition) != 0;
        if (const char* guid = blkid_partition_get_type_string(partition); guid != nullptr && table.kind == "gpt") {
            entry.type = guid;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02x", blkid_partition_get_type(partition) & 0xFF);
            entry.type = code;
        }
        if (const char* name = blkid_partition_get_name(partition); name != nullptr) entry.name = name;
        if (!entry.extended && entry.offset > 0) {
            entry.file_system = file_system_at(path, entry.offset);
            if (entry.file_system == FileSystem::none)
                entry.file_system = boot_copy_file_system_at(path, entry.offset, entry.length);
        }
        table.partitions.push_back(std::move(entry));
    }
    return table;
}

std::optional<VolumeGeometry> read_volume_geometry(const std::string& path, int64_t offset, std::string& error,
                                                   int64_t length) {
    const int fd = open_source_fd(path, O_RDONLY, &error);
    if (fd < 0) {
        if (error.empty()) error = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::byte> boot(kBootSectorSize);
    const ssize_t got = ::pread(fd, boot.data(), boot.size(), offset);
    int64_t total = source_bytes(fd) - offset;
    if (length > 0) total = std::min(total, length);
    VolumeGeometry geometry;
    if (got == static_cast<ssize_t>(boot.size()) && boot_sector_file_system(boot) == FileSystem::none) {
        // A damaged first sector: the copy the volume keeps describes it.
        const auto read = [fd, offset](std::byte* destination, std::size_t count, int64_t at) {
            return static_cast<int64_t>(::pread(fd, destination, count, offset + at));
        };
        if (auto copy = find_boot_copy(read, total)) {
            boot = std::move(copy->region);
            geometry.boot_copy_sector = copy->sector;
        }
    }
    ::close(fd);
    if (got != static_cast<ssize_t>(kBootSectorSize)) {
        error = "cannot read the boot sector";
        return std::nullopt;
    }
    const Bytes bytes(boot);
    geometry.file_system = boot_sector_file_system(bytes);
    if (is_fat(geometry.file_system)) {
        const auto layout = read_fat_layout(bytes, geometry.file_system, total);
        if (!layout) {
            error = "the FAT boot sector gives no usable geometry";
            return std::nullopt;
        }
        geometry.fat_width = layout->width;
        geometry.sector_bytes = layout->bps;
        geometry.cluster_bytes = layout->cluster_bytes();
        geometry.volume_bytes = product(layout->total_sectors, layout->bps);
        geometry.fat_offset = layout->fat_start_bytes();
        geometry.fat_count = layout->nfat;
        geometry.fat_bytes = static_cast<int64_t>(layout->width == 32 ? layout->fatsz32 : layout->fatsz16) * layout->bps;
        if (layout->width == 32) geometry.root_cluster = layout->root_cluster;
        else geometry.root_offset = layout->root_start_sector() * layout->bps;
        geometry.data_offset = layout->data_start_sector() * layout->bps;
        geometry.data_clusters = layout->data_clusters();
        const bool wide = layout->width == 32;
        if (u8(bytes, wide ? kExtendedSignature32 : kExtendedSignature16) == 0x29) {
            const uint32_t serial = u32le(bytes, wide ? kSerial32 : kSerial16);
            char text[16];
            std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
            geometry.serial = text;
            geometry.label = trimmed_label(slice(bytes, wide ? kLabel32 : kLabel16, kLabelSize));
        }
        return geometry;
    }
    if (geometry.file_system == FileSystem::ntfs) {
        using namespace ntfs_boot;
        geometry.sector_bytes = u16le(bytes, kBytesPerSector);
        const int64_t spc = u8(bytes, kSectorsPerCluster);
        // Above 128 the byte is a negative power of two, as large clusters write it.
        const int64_t sectors_per_cluster = spc > 128 ? int64_t{1} << std::min<int64_t>(256 - spc, 31) : spc;
        geometry.cluster_bytes = geometry.sector_bytes * sectors_per_cluster;
        if (geometry.cluster_bytes <= 0) {
            error = "the NTFS boot sector gives no usable geometry";
            return std::nullopt;
        }
        geometry.volume_bytes = product(s64le(bytes, kTotalSectors), geometry.sector_bytes);
        geometry.mft_offset = product(s64le(bytes, kMftLcn), geometry.cluster_bytes);
        geometry.mft_mirror_offset = product(s64le(bytes, kMftMirrorLcn), geometry.cluster_bytes);
        const int8_t code = s8(bytes, kRecordSizeCode);
        geometry.record_bytes = code < 0 ? (-code < 31 ? int64_t{1} << -code : 0) : code * geometry.cluster_bytes;
        char serial[24];
        std::snprintf(serial, sizeof serial, "%016llX", static_cast<unsigned long long>(u64le(bytes, kNtfsSerial)));
        geometry.serial = serial;
        return geometry;
    }
    if (geometry.file_system == FileSystem::exfat) {
        std::string why;
        const auto layout = read_exfat_layout(bytes, why);
        if (!layout) {
            error = "the exFAT boot sector gives no usable geometry: " + why;
            return std::nullopt;
        }
        geometry.sector_bytes = layout->sector_bytes();
        geometry.cluster_bytes = layout->cluster_bytes();
        geometry.volume_bytes = layout->volume_bytes();
        geometry.fat_offset = layout->fat_start();
        geometry.fat_count = u8(bytes, exfat_boot::kNumberOfFats);
        geometry.fat_bytes = product(layout->fat_length, layout->sector_bytes());
        geometry.root_cluster = layout->root_cluster;
        geometry.data_offset = layout->heap_start();
        geometry.data_clusters = layout->cluster_count;
        const uint32_t serial = u32le(bytes, exfat_boot::kSerialNumber);
        char text[16];
        std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
        geometry.serial = text;
        return geometry;
    }
    error = "no FAT, NTFS or exFAT volume";
    return std::nullopt;
}

}  // namespace tallowin
