#include "commands/partitions.h"

#include <array>
#include <memory>
#include <type_traits>

#include <blkid/blkid.h>
#include <fcntl.h>
#include <unistd.h>

#include "commands/drive_probe.h"

namespace tallowin {
namespace {

// libblkid counts partition starts and sizes in 512-byte sectors.
constexpr int64_t kBlkidSector = 512;
constexpr std::size_t kBootSectorSize = 512;

struct ProbeCloser {
    void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};

}  // namespace

FileSystem file_system_at(const std::string& path, int64_t offset) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FileSystem::none;
    std::array<std::byte, kBootSectorSize> boot{};
    const ssize_t n = ::pread(fd, boot.data(), boot.size(), offset);
    ::close(fd);
    if (n != static_cast<ssize_t>(boot.size())) return FileSystem::none;
    return boot_sector_file_system(boot);
}

std::vector<PartitionVolume> find_partition_volumes(const std::string& path) {
    std::vector<PartitionVolume> volumes;
    // A volume written straight onto the medium carries no partition table,
    // however much its boot sector looks like one.
    if (file_system_at(path, 0) != FileSystem::none) return volumes;
    std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeCloser> probe(blkid_new_probe_from_filename(path.c_str()));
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
