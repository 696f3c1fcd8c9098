#pragma once
// The NTFS boot sector: the geometry fields the engine reads.
#include <cstddef>
#include <cstdint>

namespace tallowin::ntfs_boot {

inline constexpr std::size_t kSize = 512;
inline constexpr std::size_t kBytesPerSector = 0x0B;     // 16-bit
inline constexpr std::size_t kSectorsPerCluster = 0x0D;  // 8-bit
inline constexpr std::size_t kTotalSectors = 0x28;       // 64-bit signed
inline constexpr std::size_t kMftLcn = 0x30;             // 64-bit signed
inline constexpr std::size_t kMftMirrorLcn = 0x38;       // 64-bit signed
// 8-bit signed: a negative v means records of 2^-v bytes, zero or more
// means that many clusters per record.
inline constexpr std::size_t kRecordSizeCode = 0x40;

// The largest cluster NTFS formats (2 MiB) and the sector sizes it knows;
// a boot sector declaring anything else describes no usable volume.
inline constexpr int64_t kMaxClusterBytes = int64_t{2} << 20;
inline constexpr int32_t kMinSectorBytes = 256;
inline constexpr int32_t kMaxSectorBytes = 4096;

// The record sizes a volume may declare; anything else makes it unusable.
inline constexpr int32_t kMinRecordSize = 256;
inline constexpr int32_t kMaxRecordSize = 65536;

}  // namespace tallowin::ntfs_boot
