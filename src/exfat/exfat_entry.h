#pragma once
// The 32-byte directory entries of exFAT. A file is an entry set: a file
// entry, a stream extension, then name entries of 15 UTF-16 characters each.
// Deleting a file clears bit 7 (InUse) of every entry type of its set.
#include <cstddef>
#include <cstdint>

namespace tallowin::exfat_entry {

inline constexpr std::size_t kSize = 32;
inline constexpr std::size_t kType = 0x00;

inline constexpr uint8_t kInUse = 0x80;
inline constexpr uint8_t kEndOfDirectory = 0x00;
inline constexpr uint8_t kAllocationBitmap = 0x81;
inline constexpr uint8_t kUpcaseTable = 0x82;
inline constexpr uint8_t kVolumeLabel = 0x83;
inline constexpr uint8_t kFile = 0x85;
inline constexpr uint8_t kStream = 0xC0;
inline constexpr uint8_t kName = 0xC1;
inline constexpr uint8_t kDeletedFile = kFile & ~kInUse;      // 0x05
inline constexpr uint8_t kDeletedStream = kStream & ~kInUse;  // 0x40
inline constexpr uint8_t kDeletedName = kName & ~kInUse;      // 0x41
// Bit 6 of a type: the entry is a secondary entry of some set.
inline constexpr uint8_t kSecondary = 0x40;

// The file entry.
inline constexpr std::size_t kSecondaryCount = 0x01;
inline constexpr std::size_t kSetChecksum = 0x02;
inline constexpr std::size_t kAttributes = 0x04;
inline constexpr std::size_t kCreateTimestamp = 0x08;
inline constexpr std::size_t kModifiedTimestamp = 0x0C;
inline constexpr std::size_t kAccessedTimestamp = 0x10;
inline constexpr std::size_t kCreate10ms = 0x14;
inline constexpr std::size_t kModified10ms = 0x15;
inline constexpr std::size_t kCreateUtcOffset = 0x16;
inline constexpr std::size_t kModifiedUtcOffset = 0x17;
inline constexpr uint16_t kAttrDirectory = 0x10;
// A set holds a stream extension and 1 to 17 name entries.
inline constexpr int kMinSecondaryCount = 2;
inline constexpr int kMaxSecondaryCount = 18;

// The stream extension.
inline constexpr std::size_t kFlags = 0x01;
inline constexpr std::size_t kNameLength = 0x03;
inline constexpr std::size_t kNameHash = 0x04;
inline constexpr std::size_t kValidDataLength = 0x08;
inline constexpr std::size_t kFirstCluster = 0x14;
inline constexpr std::size_t kDataLength = 0x18;
inline constexpr uint8_t kFlagAllocationPossible = 0x01;
inline constexpr uint8_t kFlagNoFatChain = 0x02;

// A name entry.
inline constexpr std::size_t kNameCharacters = 0x02;
inline constexpr int kCharactersPerNameEntry = 15;
inline constexpr int kMaxNameLength = 255;

// The allocation bitmap and up-case table entries of the root folder share
// the stream extension's FirstCluster and DataLength offsets.
inline constexpr std::size_t kBitmapFlags = 0x01;
inline constexpr std::size_t kTableChecksum = 0x04;

}  // namespace tallowin::exfat_entry
