#pragma once
// One block of a version resource: a header of three 16-bit fields and a
// zero-terminated UTF-16 key, padded to a multiple of 4, then the value, then
// child blocks, each starting on a multiple of 4.
#include <cstddef>
#include <cstdint>

namespace tallowin::version_block {

inline constexpr std::size_t kLengthOffset = 0;       // u16: header, value and children
inline constexpr std::size_t kValueLengthOffset = 2;  // u16: bytes, or characters of a text value
inline constexpr std::size_t kTypeOffset = 4;         // u16: kBinaryValue or kTextValue
inline constexpr std::size_t kKeyOffset = 6;          // UTF-16 text ending with a 16-bit zero
inline constexpr std::size_t kAlignment = 4;

inline constexpr uint16_t kBinaryValue = 0;
inline constexpr uint16_t kTextValue = 1;

// The keys of the blocks the reader knows.
inline constexpr const char* kRootKey = "VS_VERSION_INFO";
inline constexpr const char* kStringFileInfoKey = "StringFileInfo";
inline constexpr const char* kVarFileInfoKey = "VarFileInfo";
inline constexpr const char* kTranslationKey = "Translation";

// Offsets past `offset` are rounded up to the next multiple of the alignment.
constexpr std::size_t align(std::size_t offset) { return offset + (kAlignment - offset % kAlignment) % kAlignment; }

}  // namespace tallowin::version_block
