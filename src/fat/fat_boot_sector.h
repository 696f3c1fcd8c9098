#pragma once
// The FAT boot sector (BIOS parameter block), the fields the engine uses.
#include <cstddef>
#include <cstdint>

namespace tallowin::fat_boot {

inline constexpr std::size_t kSize = 512;
inline constexpr std::size_t kBytesPerSector = 0x0B;     // 16-bit
inline constexpr std::size_t kSectorsPerCluster = 0x0D;  // 8-bit
inline constexpr std::size_t kReservedSectors = 0x0E;    // 16-bit
inline constexpr std::size_t kFatCount = 0x10;           // 8-bit
inline constexpr std::size_t kRootEntries = 0x11;        // 16-bit, FAT12/16
inline constexpr std::size_t kTotalSectors16 = 0x13;     // 16-bit
inline constexpr std::size_t kFatSize16 = 0x16;          // 16-bit, sectors per FAT
inline constexpr std::size_t kTotalSectors32 = 0x20;     // 32-bit
inline constexpr std::size_t kFatSize32 = 0x24;          // 32-bit, FAT32
inline constexpr std::size_t kRootCluster = 0x2C;        // 32-bit, FAT32
inline constexpr std::size_t kBackupBootSector = 0x32;   // 16-bit, FAT32: where the copy of sectors 0-2 lies
inline constexpr std::size_t kFsType16 = 0x36;           // "FAT12   " / "FAT16   "
inline constexpr std::size_t kFsType32 = 0x52;           // "FAT32   "
inline constexpr std::size_t kSignature = 0x1FE;         // 0x55 0xAA

}  // namespace tallowin::fat_boot
