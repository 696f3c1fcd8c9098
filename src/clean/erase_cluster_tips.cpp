// The slack after a file's end, up to the end of its last cluster, still
// holds whatever was there before. Extending the file to the cluster's end
// with the fill patterns and cutting it back leaves the patterns there.
// The file keeps everything else: its bytes, its size, its attributes and
// its times, which are set back once nothing writes to it any more and
// read back to be sure.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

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

void report_error(CleanContext& context, int error, const std::string& path) {
    context.log(context.text(Text::error_prefix) + std::to_string(error) + " " + path);
    context.failed = true;
}

// Fills the tip of the file `name` in `folder_fd`, whose state before was
// `info`, and cuts the file back to its size. The descriptor that wrote is
// closed when this returns.
void fill_tip(CleanContext& context, int folder_fd, const char* name, const std::string& path, const struct stat& info) {
    const int64_t cluster = context.TipsClusterSize;
    const int fd = ::openat(folder_fd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_DSYNC | O_CLOEXEC);
    if (fd < 0) {
        report_error(context, errno, path);
        return;
    }
    FillFile file(fd, FillMode::write_through);
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_ino != info.st_ino || now.st_dev != info.st_dev || !S_ISREG(now.st_mode)) return;
    // The size is taken from the open file, not from the listing: the file
    // may have changed since, and it must never end up shorter than it is.
    const int64_t size = now.st_size;
    const int64_t tip = (size / cluster + 1) * cluster - size;
    if (tip <= 0 || tip >= cluster) return;
    file.set_position(size);
    const bool filled = write_fill(context, file, tip);
    // Cut back to exactly the old size, whether the fill was whole or not.
    int result = 0;
    do result = ::ftruncate(fd, size);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        report_error(context, errno, path);
    } else if (!filled) {
        report_error(context, file.last_error(), path);
    }
    if (::fsync(fd) != 0) report_error(context, errno, path);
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
    context.TipsDoneBytes += info.st_size;
    const int fd = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const FileKind kind = fd >= 0 ? read_file_kind(fd, info) : FileKind{};
    // A file that ends on a cluster boundary has no tip and is not opened
    // for writing at all.
    const int64_t cluster = context.TipsClusterSize;
    const bool has_tip = cluster > 0 && info.st_size % cluster != 0;
    const bool skipped = kind.compressed || kind.encrypted || kind.sparse;
    if (!skipped) ++context.TipsFileCount;
    if (!skipped && has_tip) {
        const std::string path = folder + name;
        const FileTimes times = fd >= 0 ? read_times(fd, info) : FileTimes{info.st_atim, info.st_mtim, std::nullopt};
        const bool read_only = kind.read_only && fd >= 0;
        if (read_only && !set_read_only(fd, info, false)) report_error(context, errno, path);
        if (fd >= 0) ::close(fd);
        fill_tip(context, folder_fd, name, path, info);
        // Last, when no descriptor that wrote is left open.
        if (!restore_file_state(folder_fd, name, info, times, read_only)) {
            context.log(context.text(WindowText::clean_times_not_restored) + path);
            context.failed = true;
        }
    } else if (fd >= 0) {
        ::close(fd);
    }
    if (context.TipsFileCount % kProgressEveryFiles == 0) show_tip_progress(context);
}

}  // namespace

bool erase_cluster_tips(CleanContext& context, const CleanDrive& drive, int32_t cluster_size, int64_t used_bytes) {
    if (!check_mounted(context, drive)) return false;
    context.TipsUsedBytes = used_bytes;
    context.TipsDoneBytes = 0;
    context.TipsFileCount = 0;
    context.TipsClusterSize = cluster_size;
    context.failed = false;
    struct stat root {};
    context.tips_device = ::stat(drive.root.c_str(), &root) == 0 ? root.st_dev : 0;
    context.progress_start();
    erase_tips_in_folder(context, drive.root);
    settle(drive.root);
    context.progress(100);
    return !context.failed;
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

namespace {

// One scratch file of `size` bytes, its tip filled as a live file's is.
std::optional<bool> tip_write_keeps_file(CleanContext& context, const std::string& path, int64_t size, int64_t cluster) {
    std::vector<std::byte> content(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::byte>((i * 7 + 3) % 251);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    std::optional<bool> safe;
    {
        FillFile file(fd, FillMode::write_through);
        if (!file.write(content.data(), content.size()) || ::fsync(fd) != 0) return std::nullopt;
    }
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_DSYNC | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    {
        FillFile tip(fd, FillMode::write_through, size);
        const bool filled = write_fill(context, tip, cluster - size % cluster);
        if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0 || !filled) return std::nullopt;
    }
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::byte> back(content.size() + 1);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const ssize_t got = ::pread(fd, back.data(), back.size(), 0);
    ::close(fd);
    if (got < 0) return std::nullopt;
    return got == size && std::equal(content.begin(), content.end(), back.begin());
}

}  // namespace

std::optional<bool> tip_writes_are_safe(CleanContext& context, const std::string& root, int64_t cluster) {
    if (cluster <= 0) return std::nullopt;
    const std::string path = root + "DELTEMP00002";
    // A file in its second cluster, with a short and with a long tail there,
    // and one that ends just short of a large power of two: its end lies late
    // in a later cluster whatever the file system's own cluster size, when
    // the size it tells (fusefat says 1 KiB) is not that.
    std::optional<bool> safe;
    const int64_t large = std::max<int64_t>(int64_t{1} << 20, cluster * 4);
    for (const int64_t size : {cluster + cluster / 4 + 3, cluster + 3 * cluster / 4 + 5, large - 5}) {
        // A size whose tip the file system refuses to write tells nothing.
        const auto kept = tip_write_keeps_file(context, path, size, cluster);
        ::unlink(path.c_str());
        if (kept) safe = safe.value_or(true) && *kept;
    }
    return safe;
}

void erase_cluster_tip(CleanContext& context, const std::string& path, int64_t) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (folder_fd < 0 || ::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        report_error(context, errno, path);
    } else {
        erase_entry(context, folder, folder_fd, name.c_str());
    }
    if (folder_fd >= 0) ::close(folder_fd);
}

}  // namespace tallowin
