#pragma once
// The volumes of a whole-disk image or device: the partitions of its MBR
// (extended ones included) or GPT that hold a FAT or NTFS file system.
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_system.h"

namespace tallowin {

struct PartitionVolume {
    int number = 0;       // the partition's number in its table, from 1
    int64_t offset = 0;   // bytes from the start of the source
    int64_t length = 0;   // bytes
    FileSystem file_system = FileSystem::none;
};

// Empty when the source starts with a volume of its own (a boot sector the
// engines know), has no partition table, or none of its partitions holds a
// FAT or NTFS volume.
std::vector<PartitionVolume> find_partition_volumes(const std::string& path);

// The file system whose boot sector lies at `offset` of the source; none
// when it cannot be read or is not one the engines know.
FileSystem file_system_at(const std::string& path, int64_t offset);

}  // namespace tallowin
