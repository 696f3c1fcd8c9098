#pragma once
// The exFAT boot sector (the first sector of the main boot region). Its
// fields sit where FAT keeps its BIOS parameter block zeroed, so no FAT or
// NTFS reader mistakes it for one of theirs.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallowin::exfat_boot {

inline constexpr std::size_t kSize = 512;
inline constexpr std::size_t kFileSystemName = 0x03;
inline constexpr std::size_t kFileSystemNameLength = 8;
inline constexpr std::string_view kSignature = "EXFAT   ";
inline constexpr std::size_t kMustBeZero = 0x0B;
inline constexpr std::size_t kMustBeZeroLength = 53;
inline constexpr std::size_t kPartitionOffset = 0x40;
inline constexpr std::size_t kVolumeLength = 0x48;
inline constexpr std::size_t kFatOffset = 0x50;          // in sectors
inline constexpr std::size_t kFatLength = 0x54;          // in sectors
inline constexpr std::size_t kClusterHeapOffset = 0x58;  // in sectors
inline constexpr std::size_t kClusterCount = 0x5C;
inline constexpr std::size_t kRootCluster = 0x60;
inline constexpr std::size_t kSerialNumber = 0x64;
inline constexpr std::size_t kRevision = 0x68;
inline constexpr std::size_t kVolumeFlags = 0x6A;
inline constexpr std::size_t kBytesPerSectorShift = 0x6C;
inline constexpr std::size_t kSectorsPerClusterShift = 0x6D;
inline constexpr std::size_t kNumberOfFats = 0x6E;
inline constexpr std::size_t kPercentInUse = 0x70;
inline constexpr std::size_t kBootSignature = 0x1FE;
inline constexpr uint16_t kBootSignatureValue = 0xAA55;

// The boot region: the boot sector, eight extended boot sectors, the OEM
// parameters, a reserved sector, then a sector that repeats the checksum of
// the eleven before it.
inline constexpr int kChecksummedSectors = 11;
inline constexpr int kChecksumSector = 11;
inline constexpr int kBootRegionSectors = 12;

// Sector sizes of 512 bytes to 4 KiB; clusters up to 32 MiB.
inline constexpr int kMinSectorShift = 9;
inline constexpr int kMaxSectorShift = 12;
inline constexpr int kMaxClusterShift = 25;

}  // namespace tallowin::exfat_boot
