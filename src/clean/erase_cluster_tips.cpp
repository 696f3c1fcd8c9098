// The slack after a file's end, up to the end of its last cluster, still
// holds whatever was there before. Extending the file to the cluster's end
// with the fill patterns and cutting it back leaves the patterns there.
#include <algorithm>
#include <cerrno>
#include <cmath>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clean/erasers.h"

namespace tallowin {
namespace {

constexpr uint32_t kProgressEveryFiles = 500;

void show_tip_progress(CleanContext& context) {
    if (context.TipsUsedBytes <= 0) return;
    const double percent = std::nearbyint(static_cast<double>(context.TipsDoneBytes) * 100.0 /
                                          static_cast<double>(context.TipsUsedBytes));
    context.progress(std::min<int64_t>(100, static_cast<int64_t>(percent)));
}

void erase_entry(CleanContext& context, const std::string& folder, int folder_fd, const char* name) {
    struct stat info {};
    if (::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(info.st_mode)) {
        // Another volume mounted inside this one is not this drive's.
        if (info.st_dev == context.tips_device) erase_tips_in_folder(context, folder + name + "/");
        return;
    }
    // Links, devices and pipes hold no data of their own here.
    if (!S_ISREG(info.st_mode)) return;
    const int fd = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const FileKind kind = fd >= 0 ? read_file_kind(fd, info) : FileKind{};
    if (!kind.compressed && !kind.encrypted && !kind.sparse) {
        ++context.TipsFileCount;
        const std::string path = folder + name;
        if (kind.read_only && fd >= 0) {
            set_read_only(fd, info, false);
            erase_cluster_tip(context, path, info.st_size);
            set_read_only(fd, info, true);
        } else {
            erase_cluster_tip(context, path, info.st_size);
        }
    }
    context.TipsDoneBytes += info.st_size;
    if (context.TipsFileCount % kProgressEveryFiles == 0) show_tip_progress(context);
    if (fd >= 0) ::close(fd);
}

}  // namespace

bool erase_cluster_tips(CleanContext& context, const CleanDrive& drive, int32_t cluster_size, int64_t used_bytes) {
    if (!check_mounted(context, drive)) return false;
    context.TipsUsedBytes = used_bytes;
    context.TipsDoneBytes = 0;
    context.TipsFileCount = 0;
    context.TipsClusterSize = cluster_size;
    struct stat root {};
    context.tips_device = ::stat(drive.root.c_str(), &root) == 0 ? root.st_dev : 0;
    context.progress_start();
    erase_tips_in_folder(context, drive.root);
    context.progress(100);
    return true;
}

void erase_tips_in_folder(CleanContext& context, std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0) return;
    DIR* dir = ::fdopendir(folder_fd);
    if (!dir) {
        ::close(folder_fd);
        return;
    }
    while (!context.stop_requested()) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        context.pump();
        erase_entry(context, folder, folder_fd, entry->d_name);
    }
    ::closedir(dir);
}

void erase_cluster_tip(CleanContext& context, const std::string& path, int64_t listed_size) {
    // A file that ends on a cluster boundary has no tip and is not opened.
    const int64_t cluster = context.TipsClusterSize;
    if (cluster <= 0 || listed_size % cluster == 0) return;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_DSYNC | O_CLOEXEC);
    if (fd < 0) {
        context.log(context.text(Text::error_prefix) + std::to_string(errno) + " " + path);
        return;
    }
    FillFile file(fd, FillMode::write_through);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    // The size is taken from the open file, not from the listing: the file
    // may have changed since, and it must never end up shorter than it is.
    const int64_t size = info.st_size;
    const FileTimes times = read_times(fd, info);
    {
        const int64_t tip = (size / cluster + 1) * cluster - size;
        if (tip > 0 && tip < cluster) {
            file.set_position(size);
            write_fill(context, file, tip);
            // Cut back to exactly the old size, whether the fill was whole or not.
            int result = 0;
            do result = ::ftruncate(fd, size);
            while (result != 0 && errno == EINTR);
            if (result != 0) context.log(context.text(Text::error_prefix) + std::to_string(errno) + " " + path);
        }
    }
    restore_times(fd, times);
}

}  // namespace tallowin
