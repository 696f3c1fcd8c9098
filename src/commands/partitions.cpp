#include "commands/partitions.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <memory>
#include <type_traits>

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "commands/drive_probe.h"
#include "disk/device_access.h"
#include "disk/image_file.h"
#include "disk/le.h"

namespace tallowin {
namespace {

// libblkid counts partition starts and sizes in 512-byte sectors.
constexpr int64_t kBlkidSector = 512;
constexpr std::size_t kBootSectorSize = 512;

struct ProbeCloser {
    void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};

// Where a container's partition tables can lie: the disk's first and last
// MiB (MBR, GPT and its backup) and the boot records of an extended
// partition's chain.
constexpr int64_t kTableArea = 1 << 20;
constexpr int kMaxChainedRecords = 128;
constexpr std::size_t kMbrEntries = 0x1BE;
constexpr std::size_t kMbrEntrySize = 16;
constexpr std::size_t kEntryType = 4;
constexpr std::size_t kEntryStart = 8;

bool is_extended_type(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

bool copy_range(ImageFile& image, int fd, int64_t offset, int64_t length) {
    std::vector<std::byte> bytes(static_cast<std::size_t>(length));
    const int64_t n = image.read_at(bytes.data(), bytes.size(), offset);
    return n >= 0 && ::pwrite(fd, bytes.data(), static_cast<std::size_t>(n), offset) == n;
}

// A sparse copy, in memory, of the parts of a container's disk that hold
// its partition tables, for libblkid to read as it reads a raw disk; -1 when
// the disk cannot be read.
int partition_table_copy(ImageFile& image) {
    const int64_t size = image.size();
    if (size <= 0) return -1;
    const int fd = ::memfd_create("partition-tables", MFD_CLOEXEC);
    if (fd < 0) return -1;
    bool ok = ::ftruncate(fd, size) == 0 && copy_range(image, fd, 0, std::min(size, kTableArea));
    if (ok && size > kTableArea) ok = copy_range(image, fd, size - std::min(size - kTableArea, kTableArea), std::min(size - kTableArea, kTableArea));
    // The boot records chained through each extended partition of the MBR.
    std::array<std::byte, kBootSectorSize> record{};
    if (ok && image.read_at(record.data(), record.size(), 0) == static_cast<int64_t>(record.size())) {
        for (std::size_t entry = 0; entry < 4; ++entry) {
            const std::size_t at = kMbrEntries + entry * kMbrEntrySize;
            if (!is_extended_type(u8(record, at + kEntryType))) continue;
            const int64_t extended = static_cast<int64_t>(u32le(record, at + kEntryStart)) * kBlkidSector;
            int64_t next = extended;
            std::array<std::byte, kBootSectorSize> chained{};
            for (int step = 0; step < kMaxChainedRecords && next > 0 && next < size; ++step) {
                if (image.read_at(chained.data(), chained.size(), next) != static_cast<int64_t>(chained.size()) ||
                    ::pwrite(fd, chained.data(), chained.size(), next) != static_cast<ssize_t>(chained.size()))
                    break;
                const std::size_t link = kMbrEntries + kMbrEntrySize;
                if (!is_extended_type(u8(chained, link + kEntryType))) break;
                next = extended + static_cast<int64_t>(u32le(chained, link + kEntryStart)) * kBlkidSector;
            }
        }
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FileSystem file_system_at(const std::string& path, int64_t offset) {
    ImageOpenFailure failure;
    const auto image = open_image(path, failure);
    if (!image) return FileSystem::none;
    std::array<std::byte, kBootSectorSize> boot{};
    if (image->read_at(boot.data(), boot.size(), offset) != static_cast<int64_t>(boot.size())) return FileSystem::none;
    return boot_sector_file_system(boot);
}

// The file system of a volume at `offset` whose first sector is damaged, by
// the copy of its boot region that it keeps (see find_boot_copy); none when
// it keeps no sound one.
FileSystem boot_copy_file_system_at(const std::string& path, int64_t offset, int64_t length) {
    ImageOpenFailure failure;
    const auto image = open_image(path, failure);
    if (!image || length <= 0) return FileSystem::none;
    const auto read = [&image, offset](std::byte* destination, std::size_t count, int64_t at) {
        return image->read_at(destination, count, offset + at);
    };
    const auto copy = find_boot_copy(read, std::min(length, image->size() - offset));
    return copy ? copy->file_system : FileSystem::none;
}

namespace {

// One entry of a source's partition table, as libblkid reads it.
struct TableEntry {
    int number = 0;
    int64_t offset = 0;
    int64_t length = 0;
    std::string type;  // "0x83" in an MBR, the type GUID in a GPT
};

// The partitions of the source's table (extended ones left out); nullopt
// when the source has no table libblkid knows.
std::optional<std::vector<TableEntry>> read_partition_table(const std::string& path) {
    std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeCloser> probe;
    int copy = -1;
    if (detect_image_format(path) == ImageFormat::raw) {
        // Opened the one way sources are; closed below, as a container's copy is.
        const int fd = open_source_fd(path, O_RDONLY);
        if (fd < 0) return std::nullopt;
        copy = fd;
        probe.reset(blkid_new_probe());
        if (probe && blkid_probe_set_device(probe.get(), copy, 0, 0) != 0) probe.reset();
    } else {
        ImageOpenFailure failure;
        const auto image = open_image(path, failure);
        if (!image || (copy = partition_table_copy(*image)) < 0) return std::nullopt;
        probe.reset(blkid_new_probe());
        if (probe && blkid_probe_set_device(probe.get(), copy, 0, 0) != 0) probe.reset();
    }
    const struct CopyCloser {
        int fd;
        ~CopyCloser() { if (fd >= 0) ::close(fd); }
    } copy_closer{copy};
    if (!probe) return std::nullopt;
    blkid_probe_enable_superblocks(probe.get(), 0);
    blkid_probe_enable_partitions(probe.get(), 1);
    blkid_partlist list = blkid_probe_get_partitions(probe.get());
    if (!list || !blkid_partlist_get_table(list)) return std::nullopt;
    std::vector<TableEntry> entries;
    const blkid_loff_t source_size = blkid_probe_get_size(probe.get());
    const int count = blkid_partlist_numof_partitions(list);
    for (int i = 0; i < count; ++i) {
        blkid_partition partition = blkid_partlist_get_partition(list, i);
        if (!partition || blkid_partition_is_extended(partition)) continue;
        TableEntry entry;
        entry.number = blkid_partition_get_partno(partition);
        entry.offset = static_cast<int64_t>(blkid_partition_get_start(partition)) * kBlkidSector;
        entry.length = static_cast<int64_t>(blkid_partition_get_size(partition)) * kBlkidSector;
        if (entry.offset <= 0 || entry.length <= 0 || (source_size > 0 && entry.offset >= source_size)) continue;
        if (const char* guid = blkid_partition_get_type_string(partition); guid && *guid) {
            entry.type = guid;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02x", blkid_partition_get_type(partition) & 0xFF);
            entry.type = code;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Enough of a volume's start for libblkid to name its file system: every
// superblock it knows lies in the first 256 KiB (a swap area's signature at
// the end of a 64 KiB page among them).
constexpr int64_t kSuperblockArea = 256 << 10;

// The file system libblkid finds at `offset` of the image, over a sparse
// in-memory copy of the volume's start as long as the volume; empty for none.
std::string file_system_name_at(ImageFile& image, int64_t offset, int64_t length) {
    const int64_t size = image.size();
    if (offset < 0 || offset >= size) return {};
    if (length <= 0 || length > size - offset) length = size - offset;
    const int fd = ::memfd_create("volume-start", MFD_CLOEXEC);
    if (fd < 0) return {};
    const struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    std::vector<std::byte> start(static_cast<std::size_t>(std::min(length, kSuperblockArea)));
    const int64_t n = image.read_at(start.data(), start.size(), offset);
    if (n <= 0 || ::ftruncate(fd, length) != 0 || ::pwrite(fd, start.data(), static_cast<std::size_t>(n), 0) != n)
        return {};
    std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeCloser> probe(blkid_new_probe());
    if (!probe || blkid_probe_set_device(probe.get(), fd, 0, 0) != 0) return {};
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE);
    blkid_probe_enable_partitions(probe.get(), 0);
    if (blkid_do_safeprobe(probe.get()) != 0) return {};
    const char* type = nullptr;
    if (blkid_probe_lookup_value(probe.get(), "TYPE", &type, nullptr) != 0 || !type) return {};
    return file_system_display_name(type);
}

// Where a disk's first volume usually starts lies well inside its first
// MiBs (sector 63 of old tables, 1 MiB of newer ones).
constexpr int64_t kVolumeSearchArea = 8 << 20;
constexpr std::size_t kSignatureAt = 510;
constexpr std::size_t kFat32BackupSector = 0x32;

// The first sector of the image's search area, past offset 0, that is the
// boot sector of a FAT or NTFS volume (signed 55 AA); -1 when none is. The
// copy a FAT32 volume keeps of its boot sector is not taken for a volume's
// start: where the original is gone, the volume starts where the copy says
// (a scan there reads the volume through the copy).
int64_t find_volume_start(ImageFile& image) {
    const int64_t end = std::min(image.size(), kVolumeSearchArea);
    std::vector<std::byte> area(static_cast<std::size_t>(std::max<int64_t>(end, 0)));
    const int64_t n = image.read_at(area.data(), area.size(), 0);
    if (n <= 0) return -1;
    const Bytes bytes(area.data(), static_cast<std::size_t>(n));
    for (std::size_t at = kBootSectorSize; at + kBootSectorSize <= bytes.size(); at += kBootSectorSize) {
        const Bytes sector = slice(bytes, at, kBootSectorSize);
        if (u8(sector, kSignatureAt) != 0x55 || u8(sector, kSignatureAt + 1) != 0xAA) continue;
        const FileSystem file_system = boot_sector_file_system(sector);
        if (file_system == FileSystem::none) continue;
        if (file_system == FileSystem::fat32) {
            // A FAT32 boot sector is followed by its copy; a copy alone is not a start.
            const std::size_t backup = u16le(sector, kFat32BackupSector);
            if (backup > 0) {
                const std::size_t copy_at = at + backup * kBootSectorSize;
                if (copy_at + kBootSectorSize > bytes.size() ||
                    std::memcmp(slice(bytes, copy_at, kBootSectorSize).data(), sector.data(), kBootSectorSize) != 0) {
                    const std::size_t original_at = at - std::min(at, backup * kBootSectorSize);
                    if (original_at > 0 && original_at + backup * kBootSectorSize == at &&
                        boot_sector_file_system(slice(bytes, original_at, kBootSectorSize)) == FileSystem::none)
                        return static_cast<int64_t>(original_at);
                    continue;
                }
            }
        }
        return static_cast<int64_t>(at);
    }
    return -1;
}

}  // namespace

std::string file_system_display_name(std::string_view blkid_type) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"exfat", "exFAT"},      {"swap", "Linux swap"},  {"vfat", "FAT"},          {"ntfs", "NTFS"},
        {"xfs", "XFS"},          {"btrfs", "Btrfs"},      {"crypto_LUKS", "LUKS"},  {"LVM2_member", "LVM"},
        {"hfsplus", "HFS+"},     {"hfs", "HFS"},          {"apfs", "APFS"},         {"iso9660", "ISO 9660"},
        {"udf", "UDF"},          {"f2fs", "F2FS"},        {"zfs_member", "ZFS"},    {"linux_raid_member", "Linux RAID"},
        {"squashfs", "SquashFS"}, {"bitlocker", "BitLocker"}, {"refs", "ReFS"},
    };
    for (const auto& [blkid, shown] : kNames)
        if (blkid_type == blkid) return std::string(shown);
    return std::string(blkid_type);
}

std::vector<PartitionVolume> find_partition_volumes(const std::string& path) {
    std::vector<PartitionVolume> volumes;
    // A volume written straight onto the medium carries no partition table,
    // however much its boot sector looks like one.
    if (file_system_at(path, 0) != FileSystem::none) return volumes;
    const auto table = read_partition_table(path);
    if (!table) return volumes;
    for (const TableEntry& entry : *table) {
        FileSystem file_system = file_system_at(path, entry.offset);
        if (file_system == FileSystem::none) file_system = boot_copy_file_system_at(path, entry.offset, entry.length);
        if (file_system == FileSystem::none) continue;
        volumes.push_back({entry.number, entry.offset, entry.length, file_system});
    }
    return volumes;
}

MissingVolume look_for_missing_volume(const std::string& path, int64_t offset) {
    MissingVolume missing;
    ImageOpenFailure failure;
    const auto image = open_image(path, failure);
    if (!image) return missing;
    if (offset == 0) {
        if (const auto table = read_partition_table(path); table && !table->empty()) {
            for (const TableEntry& entry : *table) {
                missing.partitions.push_back(
                    {entry.number, file_system_name_at(*image, entry.offset, entry.length), entry.type});
            }
            return missing;
        }
    }
    missing.file_system = file_system_name_at(*image, offset, 0);
    if (offset == 0 && missing.file_system.empty()) missing.volume_further = find_volume_start(*image);
    return missing;
}

}  // namespace tallowin
