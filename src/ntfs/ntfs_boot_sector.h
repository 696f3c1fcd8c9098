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

// The record sizes a volume may declare; anything else makes it unusable.
inline constexpr int32_t kMinRecordSize = 256;
inline constexpr int32_t kMaxRecordSize = 65536;

}  // namespace tallowin::ntfs_boot
