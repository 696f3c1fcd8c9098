#pragma once
// A small client of UDisks2, the system's disk service, over the system bus
// (sd-bus): a descriptor for a block device this user may not open itself,
// which UDisks2 hands out after polkit allowed it (polkit may ask the desktop
// for a password first), and what UDisks2 knows of the machine's block
// devices for the drive list. Nothing here needs a window system.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallowin {

// The answer to one request for a descriptor.
struct UdisksOpen {
    int fd = -1;        // owned by the caller; -1 when refused
    int error = 0;      // errno-like code when refused: EACCES, EROFS, ENOENT, EIO
    // UDisks2's or polkit's answer in English when refused, e.g.
    // "Not authorized to perform operation (org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain)";
    // "UDisks2 is not running ..." when nobody answered.
    std::string reason;
    bool service_missing = false;  // no system bus, or no UDisks2 on it
};

// Asks UDisks2 for `device` (a device node such as /dev/sdb1): read-only
// through Block.OpenForBackup, read-write through Block.OpenForRestore.
// With `interactive`, polkit may show its password prompt, and the call
// waits for the user up to two minutes.
UdisksOpen udisks_open_device(const std::string& device, bool for_write, bool interactive);

// What UDisks2 says of one block device.
struct UdisksBlock {
    std::string device;        // "/dev/sdb1"
    int64_t size = 0;          // bytes
    std::string id_type;       // "vfat", "ntfs", "exfat", ...
    std::string id_version;    // "FAT32", ...
    std::string id_label;      // the volume's label
    bool read_only = false;
    bool hint_ignore = false;  // the desktop hides it
    std::vector<std::string> mount_points;
    std::string backing_file;  // a loop device's image file
    // From the drive the block lies on, when there is one (not for a loop device):
    std::string drive_vendor, drive_model;
    std::string media;         // "flash_sd", "thumb", ... as UDisks2 names media
    std::string connection_bus;  // "usb", "sdio", ...
    bool removable = false;
};

// Every block device UDisks2 knows, in its order; nullopt when UDisks2 does
// not answer (no system bus, the service not installed: a server, a container).
std::optional<std::vector<UdisksBlock>> udisks_blocks();

}  // namespace tallowin
