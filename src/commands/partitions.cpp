#include "commands/partitions.h"

#include <array>
#include <memory>
#include <type_traits>

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "commands/drive_probe.h"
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

std::vector<PartitionVolume> find_partition_volumes(const std::string& path) {
    std::vector<PartitionVolume> volumes;
    // A volume written straight onto the medium carries no partition table,
    // however much its boot sector looks like one.
    if (file_system_at(path, 0) != FileSystem::none) return volumes;
    std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeCloser> probe;
    int copy = -1;
    if (detect_image_format(path) == ImageFormat::raw) {
        probe.reset(blkid_new_probe_from_filename(path.c_str()));
    } else {
        ImageOpenFailure failure;
        const auto image = open_image(path, failure);
        if (!image || (copy = partition_table_copy(*image)) < 0) return volumes;
        probe.reset(blkid_new_probe());
        if (probe && blkid_probe_set_device(probe.get(), copy, 0, 0) != 0) probe.reset();
    }
    const struct CopyCloser {
        int fd;
        ~CopyCloser() { if (fd >= 0) ::close(fd); }
    } copy_closer{copy};
    if (!probe) return volumes;
    blkid_probe_enable_superblocks(probe.get(), 0);
    blkid_probe_enable_partitions(probe.get(), 1);
    blkid_partlist list = blkid_probe_get_partitions(probe.get());
    if (!list) return volumes;
    const blkid_loff_t source_size = blkid_probe_get_size(probe.get());
    const int count = blkid_partlist_numof_partitions(list);
    for (int i = 0; i < count; ++i) {
        blkid_partition partition = blkid_partlist_get_partition(list, i);
        if (!partition || blkid_partition_is_extended(partition)) continue;
        const int64_t offset = static_cast<int64_t>(blkid_partition_get_start(partition)) * kBlkidSector;
        const int64_t length = static_cast<int64_t>(blkid_partition_get_size(partition)) * kBlkidSector;
        if (offset <= 0 || length <= 0 || (source_size > 0 && offset >= source_size)) continue;
        const FileSystem file_system = file_system_at(path, offset);
        if (file_system == FileSystem::none) continue;
        volumes.push_back({blkid_partition_get_partno(partition), offset, length, file_system});
    }
    return volumes;
}

}  // namespace tallowin
