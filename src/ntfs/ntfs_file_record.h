#pragma once
// The header of an MFT file record and the records with a fixed meaning.
#include <cstddef>
#include <cstdint>

namespace tallowin::ntfs_record {

inline constexpr std::size_t kSignature = 0x00;        // "FILE"
inline constexpr std::size_t kSignatureLength = 4;
inline constexpr std::size_t kUsaOffset = 0x04;        // 16-bit
inline constexpr std::size_t kUsaCount = 0x06;         // 16-bit: the sequence number, then one word per block
// 64-bit: the $LogFile sequence number of the record's last change; it grows
// with every change of the volume.
inline constexpr std::size_t kLogSequenceNumber = 0x08;
inline constexpr std::size_t kSequenceNumber = 0x10;   // 16-bit, counted up when the record is freed
inline constexpr std::size_t kFirstAttribute = 0x14;   // 16-bit
inline constexpr std::size_t kFlags = 0x16;            // 16-bit
inline constexpr std::size_t kHeaderSize = 0x18;       // the fields above fit in this much
inline constexpr std::size_t kBytesInUse = 0x18;       // 32-bit: up to the end marker and a little past it
inline constexpr std::size_t kBytesAllocated = 0x1C;   // 32-bit: the record's size
// 64-bit: 0 in a base record; in an extension record, the reference of the
// base record whose attribute list names it (low 48 bits: its number).
inline constexpr std::size_t kBaseRecord = 0x20;
// NTFS 3.1 records carry their own number; their update sequence array
// starts at 0x30 or later, after it.
inline constexpr std::size_t kRecordNumber = 0x2C;     // 32-bit
inline constexpr uint16_t kMinUsaOffsetWithNumber = 0x30;

inline constexpr uint16_t kFlagInUse = 0x0001;
inline constexpr uint16_t kFlagDirectory = 0x0002;

// Fix-ups protect the last word of every 512-byte block, whatever the
// volume's sector size.
inline constexpr std::size_t kFixupBlock = 512;

inline constexpr int32_t kMftRecord = 0;
inline constexpr int32_t kRootRecord = 5;
inline constexpr int32_t kBitmapRecord = 6;

}  // namespace tallowin::ntfs_record
