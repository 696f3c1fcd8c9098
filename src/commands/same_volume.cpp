/*
 * Compares device numbers and mount table entries to tell whether a planned write would land on a
 * volume being read or in use. Checked findings are reduced to a list of source paths, and the two
 * risk functions walk such a list and stop at the first hit. A wipe asks where a source is
 * mounted; an undelete asks whether the target folder shares a device with it. Nothing is cached,
 * so an answer describes the system at the moment of the call.
 */
#include "commands/same_volume.h"

#include <algorithm>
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
        // Each round drops one component: "/mnt/out/new" is tried as "/mnt/out", "/mnt", then "/",
        // while a relative "out/new" ends at ".".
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
        // st_rdev is the device the node stands for; st_dev would be the file system holding the
        // node itself.
        const dev_t device = source_info.st_rdev;
        // With source sda (8:0), a folder on sda1 (8:1) fails this test but matches below through
        // its whole disk.
        if (*target == device) return true;
        // A whole-disk source holds every partition of it; a partition source is
        // only at risk from a target on that partition itself.
        return whole_disk_of(*target) == device;
    }
    if (!S_ISREG(source_info.st_mode)) return false;
    // An image can be mounted more than once, so every mount is compared.
    for (const MountEntry& mount : find_mounts_of_source(source, read_mount_table()))
        if (::makedev(mount.major, mount.minor) == *target) return true;
    return false;
}

std::optional<std::string> source_mount_point(const std::string& source) {
    if (const auto mount = find_mount_of_source(source, read_mount_table())) return mount->mount_point;
    return std::nullopt;
}

std::optional<WriteRisk> wipe_risk(const std::vector<std::string>& sources) {
    for (const std::string& source : sources)
        if (auto mount_point = source_mount_point(source)) return WriteRisk{source, std::move(*mount_point)};
    return std::nullopt;
}

std::optional<WriteRisk> recovery_risk(const std::string& target_folder, const std::vector<std::string>& sources) {
    for (const std::string& source : sources)
        if (folder_on_source_device(target_folder, source)) return WriteRisk{source, {}};
    return std::nullopt;
}

std::vector<std::string> checked_sources(const Session& session) {
    // Flags indexed by drive keep DriveList order, whatever order the findings are in.
    std::vector<bool> wanted(session.DriveList.size(), false);
    for (const FileInfo& file : session.findings())
        if (file.checked && file.drive_index >= 0 && file.drive_index < static_cast<int32_t>(wanted.size()))
            wanted[static_cast<std::size_t>(file.drive_index)] = true;
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!wanted[i]) continue;
        const VolumeSource* source = session.platform.source(session.DriveList[i].letter);
        if (!source || source->path.empty()) continue;
        // Several drives may read the same path, which is listed at its first drive.
        if (std::find(sources.begin(), sources.end(), source->path) == sources.end()) sources.push_back(source->path);
    }
    return sources;
}

}  // namespace tallowin
