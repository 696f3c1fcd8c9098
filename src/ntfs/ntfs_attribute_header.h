#pragma once
// The header of an attribute inside a file record: the common part, then the
// resident or the non-resident continuation.
#include <cstddef>
#include <cstdint>

namespace tallowin::ntfs_attr {

// Common part.
inline constexpr std::size_t kType = 0x00;          // 32-bit, compared on its low 16 bits
inline constexpr std::size_t kLength = 0x04;        // 32-bit: the next attribute starts this far on
inline constexpr std::size_t kNonResident = 0x08;   // 8-bit: 0 = resident
inline constexpr std::size_t kNameLength = 0x09;    // 8-bit, UTF-16 characters; 0 = unnamed
inline constexpr std::size_t kNameOffset = 0x0A;    // 16-bit, from the attribute's start
inline constexpr std::size_t kFlags = 0x0C;         // 16-bit
inline constexpr std::size_t kCommonSize = 0x10;

// Resident continuation.
inline constexpr std::size_t kValueLength = 0x10;   // 32-bit
inline constexpr std::size_t kValueOffset = 0x14;   // 16-bit, from the attribute's start
inline constexpr std::size_t kResidentHeaderSize = 0x18;

// Non-resident continuation.
inline constexpr std::size_t kFirstVcn = 0x10;      // 64-bit signed
inline constexpr std::size_t kLastVcn = 0x18;       // 64-bit signed
inline constexpr std::size_t kRunListOffset = 0x20; // 16-bit, from the attribute's start
inline constexpr std::size_t kAllocatedSize = 0x28; // 64-bit, low 32 bits used
inline constexpr std::size_t kDataSize = 0x30;      // 64-bit signed
inline constexpr std::size_t kInitializedSize = 0x38;  // 64-bit, not read by the engine
inline constexpr std::size_t kNonResidentHeaderSize = 0x40;

inline constexpr uint16_t kFlagCompressed = 0x0001;
inline constexpr uint16_t kFlagEncrypted = 0x4000;
inline constexpr uint16_t kFlagSparse = 0x8000;

// Attribute types, by their low 16 bits.
inline constexpr uint16_t kStandardInformation = 0x10;
inline constexpr uint16_t kAttributeList = 0x20;
inline constexpr uint16_t kFileName = 0x30;
inline constexpr uint16_t kData = 0x80;
inline constexpr uint16_t kBitmap = 0xB0;
inline constexpr uint16_t kEndMarker = 0xFFFF;

}  // namespace tallowin::ntfs_attr
