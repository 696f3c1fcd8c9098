#pragma once
// Where a drive's volume is mounted. The erasers work through the mounted
// file system only, so a drive is cleaned at its mount point, found in
// /proc/self/mountinfo: a block device by its device number, a disk image
// through the loop device that serves it or a FUSE mount whose source is
// the image itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tallowin {

struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;         // the mounted folder inside the file system; "/" for a whole volume
    std::string mount_point;  // without a trailing slash (except "/")
    std::string fs_type;      // "ext4", "fuse", "fuseblk", "fuse.fusefat", ...
    std::string source;       // a device or image path, or a free-form name
};

// The entries of a mountinfo text, octal escapes (\040 for a blank) decoded.
// Lines that do not have the expected fields are passed over.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// This process's mount table.
std::vector<MountEntry> read_mount_table();

// The mount of the volume held by `source_path` (a block device or a disk
// image), or nullopt when it is not mounted. Of several mounts of the same
// volume, the first one of the whole volume wins.
std::optional<MountEntry> find_mount_of_source(const std::string& source_path, const std::vector<MountEntry>& table);

// Every mount of the volume held by `source_path`, or of a partition of it
// (a loop device made with partitions), in table order.
std::vector<MountEntry> find_mounts_of_source(const std::string& source_path, const std::vector<MountEntry>& table);

// The whole disk that holds a partition, as sysfs tells; the device itself
// when it is no partition.
dev_t whole_disk_of(dev_t device);

// The mount whose mount point is `folder` (after resolving links).
std::optional<MountEntry> find_mount_at(const std::string& folder, const std::vector<MountEntry>& table);

// The image file behind a source that names a loop device, or the source
// itself: what the drive probe should read.
std::string backing_file_of(const std::string& source);

}  // namespace tallowin
