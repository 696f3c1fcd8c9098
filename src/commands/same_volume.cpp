#include "commands/same_volume.h"

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tallowin {
namespace {

// The whole disk that holds a partition, as sysfs tells; the device itself
// when it is no partition.
dev_t whole_disk(dev_t device) {
    const std::string base = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::ifstream partition(base + "/partition");
    if (!partition) return device;
    std::ifstream parent(base + "/../dev");
    unsigned major_number = 0, minor_number = 0;
    char colon = 0;
    if (parent >> major_number >> colon >> minor_number && colon == ':') return makedev(major_number, minor_number);
    return device;
}

}  // namespace

bool folder_on_source_device(const std::string& folder, const std::string& source) {
    struct stat source_info {}, folder_info {};
    if (::stat(source.c_str(), &source_info) != 0 || !S_ISBLK(source_info.st_mode)) return false;
    if (::stat(folder.c_str(), &folder_info) != 0) return false;
    const dev_t device = source_info.st_rdev;
    const dev_t target = folder_info.st_dev;
    if (target == device) return true;
    // A whole-disk source holds every partition of it; a partition source is
    // only at risk from a target on that partition itself.
    return whole_disk(target) == device;
}

}  // namespace tallowin
