#pragma once
// What a source holds, for `info`: its partition table as the table says it
// (every partition, whatever it holds), and each FAT or NTFS volume's
// geometry, label and serial number as its boot sector gives them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"

namespace tallowin {

struct PartitionEntry {
    int number = 0;      // in its table, from 1
    int64_t offset = 0;  // bytes from the start of the source
    int64_t length = 0;  // bytes
    std::string type;    // MBR: "0x07"; GPT: the type GUID
    std::string name;    // GPT: the partition's name; empty for MBR
    bool extended = false;  // an MBR extended partition (a container of others)
    FileSystem file_system = FileSystem::none;  // what its first sector announces
};

struct PartitionTable {
    std::string kind;  // "dos" (MBR) or "gpt"; empty for none
    std::vector<PartitionEntry> partitions;
};

// The source's partition table; `kind` empty when the source starts with a
// volume of its own or holds no table libblkid knows.
PartitionTable read_partition_table(const std::string& path);

struct VolumeGeometry {
    FileSystem file_system = FileSystem::none;
    int fat_width = 0;  // 12, 16 or 32 for FAT
    int64_t sector_bytes = 0;
    int64_t cluster_bytes = 0;
    int64_t volume_bytes = 0;  // as the boot sector counts it
    // FAT: the reserved sectors, the FATs, the root region and the data
    // area, each as a byte offset from the volume's start.
    int64_t fat_offset = 0;
    int64_t fat_count = 0;
    int64_t fat_bytes = 0;      // each
    int64_t root_offset = 0;    // FAT12/16: the root region
    int64_t root_cluster = 0;   // FAT32: the root folder's first cluster
    int64_t data_offset = 0;
    int64_t data_clusters = 0;
    // NTFS: the MFT and its mirror, as byte offsets; a record's size.
    int64_t mft_offset = 0;
    int64_t mft_mirror_offset = 0;
    int64_t record_bytes = 0;
    std::string label;   // FAT: the boot sector's label, trailing blanks cut
    std::string serial;  // "1234-ABCD" (FAT) or 16 hex digits (NTFS)
    // The sector of the copy of the boot region all this was read from,
    // the volume's own first sector being no boot sector; -1 for none.
    int64_t boot_copy_sector = -1;
};

// The geometry of the volume whose boot sector lies at `offset` (and which
// is `length` bytes long, 0: to the source's end), or of the copy of its
// boot region when that sector is damaged; nullopt with `error` set when it
// cannot be read or is no FAT or NTFS volume with a usable geometry.
std::optional<VolumeGeometry> read_volume_geometry(const std::string& path, int64_t offset, std::string& error,
                                                   int64_t length = 0);

}  // namespace tallowin
