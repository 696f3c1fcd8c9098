// All free space is taken by files that vanish when closed: one large file
// in big direct writes, then small numbered files down to the last byte
// (on NTFS these also take the free MFT records). The fill patterns stay in
// the space when the files go.
//
// The fill never asks for more than the volume reports free: a driver that
// takes a write past a full volume (some FUSE daemons do, and put it where
// it does not belong) is never given one. While the fill's own files are
// being made a margin of clusters stays free for what the file system still
// has to write; once it has written all it holds, the last files take the
// margin too.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clean/erasers.h"

namespace tallowin {
namespace {

constexpr int64_t kClustersPerChunk = 256;
constexpr int64_t kFirstSmallSize = 4096;
constexpr int64_t kProgressEveryWrites = 10;
// A file system that cannot tell its block size is filled in pieces of
// this many bytes per cluster.
constexpr int64_t kFallbackCluster = 4096;
// Clusters left free while the fill's files are still being made.
constexpr int64_t kMarginClusters = 8;
// On NTFS a file this small stays inside its MFT record and takes no
// cluster: such files fill the free records once no cluster is left.
constexpr int64_t kRecordSizedFile = 256;

std::string numbered_name(int64_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "%012lld", static_cast<long long>(k));
    return name;
}

int64_t round_up(int64_t value, int64_t unit) { return (value + unit - 1) / unit * unit; }

// The free space the volume reports now, asked before every write.
class FreeRoom {
public:
    FreeRoom(const std::string& root, int64_t cluster, bool ntfs)
        : fd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), cluster_(cluster), ntfs_(ntfs) {}
    ~FreeRoom() {
        if (fd_ >= 0) ::close(fd_);
    }
    FreeRoom(const FreeRoom&) = delete;
    FreeRoom& operator=(const FreeRoom&) = delete;

    int64_t free_bytes() const {
        VolumeSpace space;
        int error = 0;
        return fd_ >= 0 && query_volume_space(fd_, space, error) ? space.available_bytes : 0;
    }

    // How much of a write of `size` bytes at `position` the fill may make
    // while `reserve` clusters stay free: all of it when the clusters it
    // adds are free, else what fits in the clusters the file already has
    // and in the free ones. On NTFS a file may also grow to the size that
    // stays in its record.
    int64_t allowed(int64_t position, int64_t size, int64_t reserve) const {
        const int64_t held = round_up(position, cluster_);
        const int64_t free_clusters = free_bytes() / cluster_;
        const int64_t room = std::max<int64_t>(0, free_clusters - reserve) * cluster_;
        int64_t allowed = std::min(size, held - position + room);
        if (ntfs_ && held == position && position < kRecordSizedFile && free_clusters >= reserve)
            allowed = std::max(allowed, std::min(size, kRecordSizedFile - position));
        return allowed;
    }

private:
    int fd_;
    int64_t cluster_;
    bool ntfs_;
};

bool fill_file_name(std::string_view name) {
    const auto digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return (name.size() == 12 && digits(name)) || (name.size() == 12 && name.substr(0, 7) == "DELTEMP" && digits(name.substr(7)));
}

// A run that was killed on a FUSE file system, where the fill files keep
// their names while they are open, left them behind: files of the fill's
// names that carry its hidden mark. Nothing else is touched.
void remove_leftover_fill_files(const std::string& root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        if (!fill_file_name(entry->d_name)) continue;
        const int file = ::openat(fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) continue;
        struct stat info {};
        const auto hidden = is_hidden(file);
        if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && hidden && *hidden) leftovers.emplace_back(entry->d_name);
        ::close(file);
    }
    for (const auto& name : leftovers) ::unlinkat(fd, name.c_str(), 0);
    ::closedir(dir);
}

}  // namespace

bool erase_free_space(CleanContext& context, const CleanDrive& drive) {
    if (!check_mounted(context, drive)) return false;
    remove_leftover_fill_files(drive.root);
    // What earlier steps changed is written out before the volume fills.
    settle(drive.root);
    VolumeSpace space;
    int error = 0;
    if (!query_volume_space(drive.root, space, error)) {
        context.log(context.text(Text::no_cluster_size) + std::to_string(error));
        return false;
    }
    if (!query_volume_space(drive.root, space, error)) {
        context.log(context.text(Text::no_free_space_amount) + std::to_string(error));
        return false;
    }
    if (const auto room = quota_room(drive.mount_source); room && *room < space.available_bytes) {
        context.log(context.text(Text::quota_prevents_cleaning));
        return false;
    }

    std::vector<std::unique_ptr<FillFile>> files;
    auto first = create_vanishing_file(drive.root, "DELTEMP00000", true, FillMode::direct, error);
    if (!first) {
        context.log(context.text(Text::cannot_create_cleanup_file) + std::to_string(error));
        return false;
    }
    files.push_back(std::move(first));

    const int64_t cluster = space.cluster_bytes > 0 ? space.cluster_bytes : kFallbackCluster;
    const bool ntfs = drive.file_system == FileSystem::ntfs || drive.mount_type == "ntfs" || drive.mount_type == "ntfs3";
    const FreeRoom free_room(drive.root, cluster, ntfs);
    const int64_t chunk = cluster * kClustersPerChunk;
    context.progress_start();
    context.fill.invalidate();

    // Phase 1: the bulk, in whole chunks, up to the margin.
    int64_t written = 0;
    int64_t writes = 0;
    while (!context.stop_requested()) {
        context.pump();
        FillFile& bulk = *files.front();
        const int64_t length = free_room.allowed(bulk.position(), chunk, kMarginClusters) / cluster * cluster;
        if (length <= 0 || !write_fill(context, bulk, length)) break;
        written += length;
        ++writes;
        if (writes % kProgressEveryWrites == 0 && space.free_bytes > 0)
            context.progress(std::min<int64_t>(100, written * 100 / space.free_bytes));
        if (length < chunk) break;
    }

    // Phase 2: an empty file that holds one more entry.
    if (auto second = create_vanishing_file(drive.root, "DELTEMP00001", false, FillMode::write_through, error))
        files.push_back(std::move(second));

    // Phase 3: small files, each grown by the last size that fitted, the size
    // shrinking once it no longer fits. First up to the margin; then, with
    // everything the file system holds written out, the margin as well.
    int64_t n = kFirstSmallSize;
    int64_t k = 1;
    const auto fill_small = [&](int64_t reserve) {
        while (!context.stop_requested()) {
            context.pump();
            auto file = create_vanishing_file(drive.root, numbered_name(k), false, FillMode::plain, error);
            if (!file) return;
            ++k;
            files.push_back(std::move(file));
            FillFile& current = *files.back();
            bool any = false;
            for (int64_t size = n; size > 0 && !context.stop_requested();) {
                context.pump();
                const int64_t allowed = free_room.allowed(current.position(), size, reserve);
                if (allowed < size) {
                    size = allowed;
                    continue;
                }
                if (write_fill(context, current, size)) {
                    any = true;
                    n = size;
                } else {
                    --size;
                }
            }
            if (!any) return;
        }
    };
    fill_small(kMarginClusters);
    if (!context.stop_requested()) {
        for (auto& file : files) ::fsync(file->fd());
        settle(drive.root);
        n = kFirstSmallSize;
        fill_small(0);
    }

    for (auto& file : files) file->close();
    settle(drive.root);
    context.progress(100);
    return true;
}

}  // namespace tallowin
