#pragma once
// The folder a deleted record was in, rebuilt by climbing the parent
// references of $FILE_NAME attributes through the drive's folder table.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "ntfs/ntfs_volume.h"

namespace tallowin {

// Paths are cut after this many folders above the file.
inline constexpr int kNtfsPathDepthLimit = 20;

// What a folder's record says of it, kept by the scan as it passes the
// record: its chosen name, its parent and its header flags.
struct FolderRecord {
    std::string name;
    int32_t parent = 0;
    uint16_t flags = 0;
};
using FolderRecords = std::unordered_map<int32_t, FolderRecord>;

// "C:\Docs\Old\" for parent record p, adding every folder read on the way
// to the current drive's folder table. A folder whose record no longer
// describes a folder becomes "Deleted <p>" under the root. The whole path is
// "Error" when a parent record cannot be read. Records in `known` are taken
// from there instead of being read again.
std::string build_ntfs_path(NtfsVolume& volume, int32_t parent, const FolderRecords* known = nullptr);

}  // namespace tallowin
