#pragma once
// The folder a deleted record was in, rebuilt by climbing the parent
// references of $FILE_NAME attributes through the drive's folder table.
#include <cstdint>
#include <string>

#include "ntfs/ntfs_volume.h"

namespace tallowin {

// Paths are cut after this many folders above the file.
inline constexpr int kNtfsPathDepthLimit = 20;

// "C:\Docs\Old\" for parent record p, adding every folder read on the way
// to the current drive's folder table. A folder whose record no longer
// describes a folder becomes "Deleted <p>" under the root. The whole path is
// "Error" when a parent record cannot be read.
std::string build_ntfs_path(NtfsVolume& volume, int32_t parent);

}  // namespace tallowin
