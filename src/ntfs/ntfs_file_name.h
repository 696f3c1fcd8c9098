#pragma once
// The value of a $FILE_NAME attribute: the fields the engine reads.
#include <cstddef>
#include <cstdint>

namespace tallowin::ntfs_file_name {

inline constexpr std::size_t kParentReference = 0x00;  // 64-bit; low 32 bits = parent record
inline constexpr std::size_t kNameLength = 0x40;       // 8-bit, UTF-16 characters
inline constexpr std::size_t kNamespace = 0x41;        // 8-bit
inline constexpr std::size_t kName = 0x42;             // UTF-16LE, no terminator

inline constexpr uint8_t kPosix = 0;
inline constexpr uint8_t kWin32 = 1;
inline constexpr uint8_t kDos = 2;
inline constexpr uint8_t kWin32AndDos = 3;

}  // namespace tallowin::ntfs_file_name
