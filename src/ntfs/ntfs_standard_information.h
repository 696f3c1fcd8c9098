#pragma once
// The value of a $STANDARD_INFORMATION attribute: the two times the scan shows.
#include <cstddef>

namespace tallowin::ntfs_std_info {

inline constexpr std::size_t kCreationTime = 0x00;   // FILETIME
// The file's content was last written: the modification time shown. The
// record's own change time at 0x10 moves with every rename, move or delete,
// so on a volume where files were deleted together it is one date for all.
inline constexpr std::size_t kModifiedTime = 0x08;   // FILETIME
inline constexpr std::size_t kMftChangedTime = 0x10; // FILETIME, not shown
// The value must reach this far for both times to be there.
inline constexpr std::size_t kTimesEnd = 0x10;

}  // namespace tallowin::ntfs_std_info
