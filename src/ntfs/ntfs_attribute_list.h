#pragma once
// One entry of an $ATTRIBUTE_LIST value: where an attribute of a record,
// or one extent of it, is actually stored.
#include <cstddef>
#include <cstdint>

namespace tallowin::ntfs_attr_list {

inline constexpr std::size_t kType = 0x00;            // 32-bit
inline constexpr std::size_t kEntryLength = 0x04;     // 16-bit
inline constexpr std::size_t kNameLength = 0x06;      // 8-bit, UTF-16 characters
inline constexpr std::size_t kNameOffset = 0x07;      // 8-bit
inline constexpr std::size_t kFirstVcn = 0x08;        // 64-bit
inline constexpr std::size_t kRecordReference = 0x10; // 64-bit; low 48 bits = record number
inline constexpr std::size_t kAttributeId = 0x18;     // 16-bit
inline constexpr std::size_t kMinEntrySize = 0x1A;

inline constexpr uint64_t kRecordNumberMask = 0x0000FFFFFFFFFFFFull;

}  // namespace tallowin::ntfs_attr_list
