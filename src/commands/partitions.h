#pragma once
// The volumes of a whole-disk image or device: the partitions of its MBR
// (extended ones included) or GPT that hold a FAT or NTFS file system.
#include <cstdint>
#include <string>
#include <string_view>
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
// The same for a volume of `length` bytes whose first sector is damaged,
// from the copy of its boot region it keeps; none when it keeps none.
FileSystem boot_copy_file_system_at(const std::string& path, int64_t offset, int64_t length);

}  // namespace tallowin

namespace tallowin {

// One partition of a table that holds no volume the engines know.
struct ForeignPartition {
    int number = 0;
    std::string file_system;  // as libblkid names it ("ext4", "exFAT", "Linux swap"), empty when it names none
    std::string type;         // the table's type: "0x83" in an MBR, the type GUID in a GPT
};

// What a source holds where no FAT or NTFS volume was found, for the reason
// a drive error gives.
struct MissingVolume {
    std::string file_system;  // another file system at the offset, empty when libblkid names none
    std::vector<ForeignPartition> partitions;  // the partition table's, when the source has one
    int64_t volume_further = -1;  // where a FAT or NTFS volume of a disk without a table starts, else -1
};

// Looks at the source at `offset`: which file system lies there, and, at
// offset 0, which partitions its table lists or, when it has none, whether
// a FAT or NTFS boot sector lies further in (a disk whose table is gone).
MissingVolume look_for_missing_volume(const std::string& path, int64_t offset);

// libblkid's name of a file system as a user knows it: "exfat" → "exFAT".
std::string file_system_display_name(std::string_view blkid_type);

}  // namespace tallowin
