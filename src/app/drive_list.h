#pragma once
// The drive list on Linux: the machine's partitions and unpartitioned disks
// as sysfs lists them, then the disk images the user added, each under a
// drive letter from c on; where UDisks2 runs, each device also carries what
// it says of it (kind, size, file system, label, mount points). Plain C++:
// the window shows what this builds.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/session.h"
#include "disk/udisks_open.h"

namespace tallowin {

// Where the system is looked at; tests give a fake tree of folders and files.
struct DriveSources {
    std::string sysfs_root = "/sys";            // holds class/block/<name>/...
    std::string dev_root = "/dev";              // holds the device nodes
    std::string mounts_file = "/proc/self/mounts";
    // udev's records of the devices it probed, readable without the rights
    // to read a device itself: b<major>:<minor> files with E:ID_FS_TYPE=...
    std::string udev_data = "/run/udev/data";
    bool devices = true;                        // false: images only
    bool udisks = true;                         // ask UDisks2 about the devices where it runs
};

// One entry of DriveList and what it stands for.
struct DriveOrigin {
    std::string path;  // the device node or the image file
    std::string name;  // "sda1", or the image's file name; "disk.img #2" for a partition
    bool image = false;
    // One partition of a whole-disk image or device: where its volume lies.
    int partition = 0;  // its number in the partition table; 0 for a whole source
    int64_t offset = 0;
    int64_t length = 0;
    FileSystem file_system = FileSystem::none;  // the partition's, as the table and boot sector say
    std::optional<UdisksBlock> udisks{};  // a device as UDisks2 describes it, where it runs
};

// An image that could not be listed, and why (in English, after a
// translated prefix).
struct RejectedImage {
    std::string path;
    std::string reason;
};

// The block devices a drive list offers, in sysfs order: partitions, and
// disks without partitions; optical (sr*), RAM (ram*, zram*) and loop devices
// without a backing file are skipped, and so is anything below 1 MiB.
struct BlockDevice {
    std::string name;
    int64_t size_bytes = 0;
};
std::vector<BlockDevice> list_block_devices(const std::string& sysfs_root);

// The file system libblkid finds on a device or image: FAT12 and FAT16 are
// "FAT", FAT32 "FAT32", NTFS "NTFS"; exFAT and anything else, or a source
// that cannot be read, none.
FileSystem blkid_file_system(const std::string& path);

// The same name from a udev record (for a device this user may not read).
FileSystem udev_file_system(const std::string& record_file);

// The mount point of a device node in a mounts file, or empty.
std::string mount_point(const std::string& mounts_file, const std::string& device);

// The drive-list text of a drive: "C:\  (232.88 GB)" (two decimals, the
// locale's separator; MB below 1000 MB).
std::string drive_node_text(const DriveInfo& drive);

// What UDisks2 says of a device, as the drive list shows it in the language
// whose block starts at `base`: its kind (or the drive's model), its size
// in the units a seller uses, its file system, label and mount point:
// "SD card 64 GB, exFAT, \"CAMERA\", /media/ann/CAMERA".
std::string udisks_drive_text(const UdisksBlock& block, int32_t base);

class DriveListBuilder {
public:
    explicit DriveListBuilder(DriveSources sources) : sources_(std::move(sources)) {}

    // An image file to list after the devices; kept across rebuilds.
    void add_image(const std::string& path);

    // Rebuilds DriveList and the letters' sources. Letters are handed out in
    // order from c and stay with their device or image for the life of the
    // window, so results and tree nodes keep naming the same drives. Only C
    // is checked, unless images were given at start, which are then the
    // checked ones. While results exist, a drive they refer to that is gone
    // stays listed (unchecked), and every finding's drive_index is mended.
    void get_drives(Session& session);

    // The images left out since the last call, each said once.
    std::vector<RejectedImage> take_rejected();

    // Checks the images instead of C (images named when the program started).
    void set_check_images(bool check) { check_images_ = check; }

    const DriveOrigin* origin(char letter) const;

    // Whether the listed drives include devices and this user may open none
    // of them for reading because the system refuses it (not root, not in
    // the disk group) and UDisks2 did not answer the listing, so it cannot
    // open them either. Images do not count.
    bool devices_need_rights(const Session& session) const;

private:
    char letter_for(const std::string& key);
    void release_letter(const std::string& key);
    DriveInfo describe(Session& session, char letter, const DriveOrigin& origin, int64_t sysfs_size);

    DriveSources sources_;
    std::vector<std::string> images_;
    std::map<std::string, char> letters_;   // path -> letter, for good
    std::map<char, DriveOrigin> origins_;
    bool check_images_ = false;
    std::vector<RejectedImage> rejected_;
    std::map<std::string, std::string> said_;  // path -> the reason last said
    bool udisks_answered_ = false;              // the last listing came with UDisks2's
};

}  // namespace tallowin
