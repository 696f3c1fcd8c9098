#include "commands/same_volume.h"

#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "clean/mount_table.h"

namespace tallowin {
namespace {

// The device of `folder`, or of its nearest parent that exists: the guard
// runs before the target folder is created.
std::optional<dev_t> folder_device(std::string folder) {
    if (folder.empty()) folder = ".";
    for (;;) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) return info.st_dev;
        if (folder == ".") return std::nullopt;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos) {
            folder = ".";
        } else if (slash == 0) {
            if (folder == "/") return std::nullopt;
            folder = "/";
        } else {
            folder.resize(slash);
        }
    }
}

}  // namespace

bool folder_on_source_device(const std::string& folder, const std::string& source) {
    struct stat source_info {};
    if (::stat(source.c_str(), &source_info) != 0) return false;
    const auto target = folder_device(folder);
    if (!target) return false;
    if (S_ISBLK(source_info.st_mode)) {
        const dev_t device = source_info.st_rdev;
        if (*target == device) return true;
        // A whole-disk source holds every partition of it; a partition source is
        // only at risk from a target on that partition itself.
        return whole_disk_of(*target) == device;
    }
    if (!S_ISREG(source_info.st_mode)) return false;
    for (const MountEntry& mount : find_mounts_of_source(source, read_mount_table()))
        if (::makedev(mount.major, mount.minor) == *target) return true;
    return false;
}

std::optional<std::string> source_mount_point(const std::string& source) {
    if (const auto mount = find_mount_of_source(source, read_mount_table())) return mount->mount_point;
    return std::nullopt;
}

}  // namespace tallowin
