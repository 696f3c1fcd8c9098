#pragma once
// The fixed file information: the root block's value, 13 little-endian
// 32-bit fields. A version such as 1.2.3.4 is held as two words: (1 << 16 | 2)
// and (3 << 16 | 4).
#include <cstddef>
#include <cstdint>

namespace tallowin::fixed_file_info {

inline constexpr std::size_t kSignatureOffset = 0;
inline constexpr std::size_t kStructureVersionOffset = 4;
inline constexpr std::size_t kFileVersionHighOffset = 8;
inline constexpr std::size_t kFileVersionLowOffset = 12;
inline constexpr std::size_t kProductVersionHighOffset = 16;
inline constexpr std::size_t kProductVersionLowOffset = 20;
inline constexpr std::size_t kFlagsMaskOffset = 24;
inline constexpr std::size_t kFlagsOffset = 28;
inline constexpr std::size_t kOperatingSystemOffset = 32;
inline constexpr std::size_t kFileTypeOffset = 36;
inline constexpr std::size_t kFileSubtypeOffset = 40;
inline constexpr std::size_t kFileDateHighOffset = 44;
inline constexpr std::size_t kFileDateLowOffset = 48;
inline constexpr std::size_t kSize = 52;

inline constexpr uint32_t kSignature = 0xFEEF04BD;
inline constexpr uint32_t kStructureVersion = 0x00010000;
inline constexpr uint32_t kFlagsMask = 0x3F;
inline constexpr uint32_t kFileTypeApplication = 1;

}  // namespace tallowin::fixed_file_info
