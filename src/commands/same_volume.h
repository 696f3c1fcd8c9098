#pragma once
// Whether writing to a folder, or to a source's own sectors, touches a volume
// that is in use.
#include <optional>
#include <string>

namespace tallowin {

// True when `folder` (or, while it does not exist yet, its nearest existing
// parent) lives on the volume `source` reads: on that block device, on a
// partition of that whole disk, or on the disk that holds that partition;
// for a disk image, on the loop device it backs or the FUSE mount it is the
// source of. Writing recovered files there can overwrite the clusters still
// to be recovered.
bool folder_on_source_device(const std::string& folder, const std::string& source);

// Where the volume `source` holds (a block device, or a disk image through
// its loop device or a FUSE mount) is mounted, or nullopt when it is not:
// writing its sectors under a mounted file system corrupts it.
std::optional<std::string> source_mount_point(const std::string& source);

}  // namespace tallowin
