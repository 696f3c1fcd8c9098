#pragma once
// The 32-byte FAT directory entry and the long-name entry that shares its slot.
#include <cstddef>
#include <cstdint>

namespace tallowin::fat_dir {

inline constexpr std::size_t kSize = 32;
inline constexpr std::size_t kName = 0;        // 8 bytes
inline constexpr std::size_t kNameLength = 8;
inline constexpr std::size_t kExtension = 8;   // 3 bytes
inline constexpr std::size_t kExtensionLength = 3;
inline constexpr std::size_t kAttributes = 11;
// Windows NT keeps the case of an all-lower-case base name or extension here
// and stores the name itself in upper case.
inline constexpr std::size_t kCaseFlags = 12;
inline constexpr uint8_t kLowerCaseBase = 0x08;
inline constexpr uint8_t kLowerCaseExtension = 0x10;
inline constexpr std::size_t kCreationTime = 14;
inline constexpr std::size_t kCreationDate = 16;
inline constexpr std::size_t kFirstClusterHigh = 20;
inline constexpr std::size_t kWriteTime = 22;
inline constexpr std::size_t kWriteDate = 24;
inline constexpr std::size_t kFirstClusterLow = 26;
inline constexpr std::size_t kFileSize = 28;

inline constexpr uint8_t kDeletedMark = 0xE5;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrReserved40 = 0x40;
inline constexpr uint8_t kAttrReserved80 = 0x80;
inline constexpr uint8_t kAttrLongName = 0x0F;

}  // namespace tallowin::fat_dir

namespace tallowin::fat_lfn {

// Three runs of UTF-16 code units hold the part of the name.
inline constexpr std::size_t kRun1 = 1;   // 5 units
inline constexpr std::size_t kRun1Units = 5;
inline constexpr std::size_t kChecksum = 13;
inline constexpr std::size_t kRun2 = 14;  // 6 units
inline constexpr std::size_t kRun2Units = 6;
inline constexpr std::size_t kRun3 = 28;  // 2 units
inline constexpr std::size_t kRun3Units = 2;

}  // namespace tallowin::fat_lfn
