#pragma once
// Small real volumes for the cleaning tests: an image made by the file
// system's own tool, mounted the way a user would (ntfs-3g, fusefat, a loop
// device), and unmounted again however the test ends.
#include <cstdint>
#include <memory>
#include <string>

namespace tallowin::testing {

enum class VolumeKind { ntfs, fat32, ext4, exfat };

class MountedVolume {
public:
    // Makes and mounts a volume of `megabytes` MiB in a new temporary folder.
    // nullptr with `why` set when it cannot (missing tool, no FUSE, no loop
    // devices, not root): the caller fails the test with that reason.
    static std::unique_ptr<MountedVolume> create(VolumeKind kind, int megabytes, std::string& why);
    ~MountedVolume();
    MountedVolume(const MountedVolume&) = delete;
    MountedVolume& operator=(const MountedVolume&) = delete;

    const std::string& image() const { return image_; }
    const std::string& mount_point() const { return mount_point_; }
    std::string path(const std::string& name) const { return mount_point_ + "/" + name; }
    VolumeKind kind() const { return kind_; }

    bool mount(std::string& why);
    // Unmounts and waits until the image is released (a FUSE daemon writes
    // out and exits after the mount is gone).
    bool unmount();
    bool mounted() const { return mounted_; }

private:
    MountedVolume(VolumeKind kind, std::string folder);

    VolumeKind kind_;
    std::string folder_;
    std::string image_;
    std::string mount_point_;
    std::string loop_;  // exfat-fuse mounts only block devices: the image's loop device
    bool mounted_ = false;
};

// Runs a shell command quietly; its output is kept for the failure message.
bool run_command(const std::string& command, std::string& output);

}  // namespace tallowin::testing
