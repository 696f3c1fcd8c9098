#pragma once
// What a drive is: its file system, size, cluster size and free space, read
// from the source itself (a disk image or an unmounted device has no system
// to ask).
#include <string>

#include "disk/le.h"
#include "core/session.h"

namespace tallowin {

// The file system that a boot sector announces: FAT32, FAT (FAT12 and
// FAT16), NTFS, or none for anything else (exFAT among them).
FileSystem boot_sector_file_system(Bytes boot_sector);

// Describes the source mapped to `letter`. A source that cannot be read
// gives a drive with an empty file-system name, which a scan reports as a
// drive error.
DriveInfo probe_drive(Session& session, char letter);

}  // namespace tallowin
