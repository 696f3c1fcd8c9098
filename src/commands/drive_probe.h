#pragma once
// What a drive is: its file system, size, cluster size and free space, read
// from the source itself (a disk image or an unmounted device has no system
// to ask).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disk/le.h"
#include "core/session.h"

namespace tallowin {

// The file system that a boot sector announces: FAT32, FAT (FAT12 and
// FAT16), NTFS, or none for anything else (exFAT among them).
FileSystem boot_sector_file_system(Bytes boot_sector);

// The copy a volume keeps of its boot region, for a volume whose first
// sector is no boot sector: FAT32's at sector 6 (sectors 0 to 2), exFAT's at
// sector 12 (the 12 sectors of its main boot region), NTFS's in the
// volume's last sector.
struct BootCopy {
    FileSystem file_system = FileSystem::none;
    int64_t sector = 0;              // where the copy lies, in the volume's sectors
    std::vector<std::byte> region;  // the bytes that stand for the volume's first ones
};
using ReadAt = std::function<int64_t(std::byte* destination, std::size_t count, int64_t offset)>;
// `read` reads the volume, which is `volume_bytes` long.
std::optional<BootCopy> find_boot_copy(const ReadAt& read, int64_t volume_bytes);

// Describes the source mapped to `letter`. A source that cannot be read
// gives a drive with an empty file-system name, which a scan reports as a
// drive error. A volume whose first sector is no boot sector but which
// keeps a sound copy of it is read through the copy from then on
// (Platform::replace_boot_region; DriveInfo::boot_copy_sector).
DriveInfo probe_drive(Session& session, char letter);

}  // namespace tallowin
