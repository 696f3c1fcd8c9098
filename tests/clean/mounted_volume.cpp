/*
 * Builds a file system image in a fresh folder under /tmp, mounts it through shell commands and
 * takes everything down when the object dies. create() first sweeps folders left by dead
 * processes, then formats the image and calls mount(); the destructor calls unmount() and then
 * deletes the folder. Whether a volume is up is read from the kernel's mount table, not from exit
 * codes alone. For exFAT, mount() and unmount() share a loop device name: one attaches the device,
 * the other detaches it and clears the name.
 */
#include "mounted_volume.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <cerrno>
#include <csignal>
#include <vector>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tallowin::testing {
namespace {

// Each kind gets 4096-byte clusters or blocks; for FAT32 that is 8 sectors of 512 bytes. The image
// path enters the shell line unquoted, so it must hold no spaces or shell characters.
std::string make_command(VolumeKind kind, const std::string& image) {
    switch (kind) {
        case VolumeKind::ntfs: return "mkntfs -q -F -f -c 4096 " + image;
        case VolumeKind::fat32: return "mkfs.vfat -F 32 -s 8 " + image;
        case VolumeKind::ext4: return "mkfs.ext4 -q -F -b 4096 -O ^has_journal " + image;
        case VolumeKind::exfat: return "mkfs.exfat -c 4096 " + image + " >/dev/null";
    }
    return {};
}

std::string mount_command(VolumeKind kind, const std::string& image, const std::string& point) {
    switch (kind) {
        case VolumeKind::ntfs: return "ntfs-3g " + image + " " + point;
        // fusefat writes only with rw+; hard_remove makes an unlinked open
        // file its own business (its renames break names), and fsname lets
        // the mount table name the image.
        case VolumeKind::fat32: return "fusefat -o rw+,hard_remove,fsname=" + image + " " + image + " " + point;
        case VolumeKind::ext4: return "mount -o loop " + image + " " + point;
        case VolumeKind::exfat: return "mount.exfat-fuse " + image + " " + point;  // `image`: its loop device
    }
    return {};
}

// Matches the path with a space on both sides, so /tmp/a/mnt is not found in /tmp/a/mnt2. The path
// must be absolute and free of spaces, which mountinfo writes as octal escapes.
bool is_mounted(const std::string& point) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.find(" " + point + " ") != std::string::npos) return true;
    return false;
}

// A test that crashed left its volume mounted: its folder carries the id of
// a process that is gone. Such volumes are unmounted and removed, so that
// a crash never leaves loop devices or FUSE daemons behind for long.
void sweep_leftovers() {
    DIR* dir = ::opendir("/tmp");
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string prefix = "tallowin-clean-";
        if (name.rfind(prefix, 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        // Signal 0 delivers nothing and only tests whether the process exists. EPERM would mean it
        // lives under another user, so only ESRCH marks a folder as stale. In
        // tallowin-clean-4312-Ab3dEf, strtol stops at the dash after 4312.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back("/tmp/" + name);
    }
    ::closedir(dir);
    std::string output;
    for (const auto& folder : stale) {
        if (is_mounted(folder + "/mnt")) run_command("fusermount -u " + folder + "/mnt || umount " + folder + "/mnt", output);
        // Asks the table again, because rm -rf on a volume that is still mounted would delete the
        // files inside it.
        if (!is_mounted(folder + "/mnt")) run_command("rm -rf " + folder, output);
    }
}

}  // namespace

bool run_command(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) output += buffer.data();
    // pclose waits for the shell and returns its wait status. A command killed by a signal counts
    // as failed, just like a nonzero exit code.
    const int status = ::pclose(pipe);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The image and mount point paths are built from folder_, so folder_ must stay declared before
// them in the class.
MountedVolume::MountedVolume(VolumeKind kind, std::string folder)
    : kind_(kind), folder_(std::move(folder)), image_(folder_ + "/volume.img"), mount_point_(folder_ + "/mnt") {}

std::unique_ptr<MountedVolume> MountedVolume::create(VolumeKind kind, int megabytes, std::string& why) {
    if (::geteuid() != 0) {
        why = "the cleaning tests mount volumes and must run as root";
        return nullptr;
    }
    sweep_leftovers();
    // The process id in the name is what sweep_leftovers() reads in a later run. mkdtemp replaces
    // the X's in place, so it needs the string's own writable buffer.
    std::string pattern = "/tmp/tallowin-clean-" + std::to_string(::getpid()) + "-XXXXXX";
    char* folder = pattern.data();
    if (!::mkdtemp(folder)) {
        why = "no temporary folder";
        return nullptr;
    }
    // From here on the object owns the folder, and the early returns below delete it through the
    // destructor.
    std::unique_ptr<MountedVolume> volume(new MountedVolume(kind, folder));
    std::string output;
    if (!run_command("mkdir " + volume->mount_point_ + " && truncate -s " + std::to_string(megabytes) + "M " +
                         volume->image_ + " && " + make_command(kind, volume->image_),
                     output)) {
        why = "cannot make the image: " + output;
        return nullptr;
    }
    if (!volume->mount(why)) return nullptr;
    return volume;
}

bool MountedVolume::mount(std::string& why) {
    std::string output;
    std::string source = image_;
    if (kind_ == VolumeKind::exfat) {
        if (!run_command("losetup -f --show " + image_, output)) {
            why = "no loop device for " + image_ + ": " + output;
            return false;
        }
        // losetup prints the device it chose, such as /dev/loop7, and a newline that must not
        // reach the mount command.
        loop_ = output.substr(0, output.find('\n'));
        source = loop_;
    }
    if (!run_command(mount_command(kind_, source, mount_point_), output) || !is_mounted(mount_point_)) {
        why = "cannot mount " + image_ + ": " + output;
        return false;
    }
    mounted_ = true;
    return true;
}

bool MountedVolume::unmount() {
    if (!mounted_) return true;
    std::string output;
    ::sync();
    const std::string command = kind_ == VolumeKind::ext4 ? "umount " : "fusermount -u ";
    // A file still open keeps the volume busy, so this tries up to 50 times, 100 ms apart: about
    // five seconds besides the commands' own time.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (run_command(command + mount_point_, output) || !is_mounted(mount_point_)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The lazy form takes the mount out of the tree at once, even while it is busy.
    if (is_mounted(mount_point_)) run_command("umount -l " + mount_point_, output);
    if (is_mounted(mount_point_)) return false;
    mounted_ = false;
    // A FUSE daemon finishes writing the image after the mount is gone; wait
    // until no process holds the image open any more.
    const std::string held = loop_.empty() ? image_ : loop_;
    // fuser succeeds while a process still uses the file, so its failure ends the wait. After 100
    // tries the code goes on regardless.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!run_command("fuser -s " + held, output)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!loop_.empty()) {
        run_command("losetup -d " + loop_, output);
        loop_.clear();
    }
    return true;
}

MountedVolume::~MountedVolume() {
    unmount();
    std::string output;
    run_command("rm -rf " + folder_, output);
}

}  // namespace tallowin::testing
