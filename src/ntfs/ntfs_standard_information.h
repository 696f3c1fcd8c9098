#pragma once
// The value of a $STANDARD_INFORMATION attribute: the two times the scan shows.
#include <cstddef>

namespace tallowin::ntfs_std_info {

inline constexpr std::size_t kCreationTime = 0x00;   // FILETIME
inline constexpr std::size_t kAlteredTime = 0x08;    // FILETIME, not shown
inline constexpr std::size_t kChangedTime = 0x10;    // FILETIME, shown as the modification time
// The value must reach this far for both times to be there.
inline constexpr std::size_t kTimesEnd = 0x18;

}  // namespace tallowin::ntfs_std_info
