// All free space is taken by files that vanish when closed: one large file
// in big direct writes, then small numbered files down to the last byte
// (on NTFS these also take the free MFT records). The fill patterns stay in
// the space when the files go.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "clean/erasers.h"

namespace tallowin {
namespace {

constexpr int64_t kClustersPerChunk = 256;
constexpr int64_t kFirstSmallSize = 4096;
constexpr int64_t kProgressEveryWrites = 10;
// A file system that cannot tell its block size is filled in pieces of
// this many bytes per cluster.
constexpr int64_t kFallbackCluster = 4096;

std::string numbered_name(int64_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "%012lld", static_cast<long long>(k));
    return name;
}

}  // namespace

bool erase_free_space(CleanContext& context, const CleanDrive& drive) {
    if (!check_mounted(context, drive)) return false;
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

    // A file system that takes more than the volume can hold without saying
    // it is full (some FUSE daemons) must not keep the fill going for ever.
    const int64_t limit = std::max(space.total_bytes, drive.size_bytes);
    int64_t settled = 0;  // held by the files no longer written
    const auto full = [&](const FillFile& current) { return limit > 0 && settled + current.position() >= limit; };

    const int64_t cluster = space.cluster_bytes > 0 ? space.cluster_bytes : kFallbackCluster;
    const int64_t chunk = cluster * kClustersPerChunk;
    context.progress_start();
    context.fill.invalidate();

    // Phase 1: the bulk, in whole chunks.
    int64_t written = 0;
    int64_t writes = 0;
    while (!context.stop_requested() && !full(*files.front())) {
        context.pump();
        if (!write_fill(context, *files.front(), chunk)) break;
        written += chunk;
        ++writes;
        if (writes % kProgressEveryWrites == 0 && space.free_bytes > 0)
            context.progress(std::min<int64_t>(100, written * 100 / space.free_bytes));
    }

    settled = files.front()->position();

    // Phase 2: an empty file that holds one more entry.
    if (auto second = create_vanishing_file(drive.root, "DELTEMP00001", false, FillMode::write_through, error))
        files.push_back(std::move(second));

    // Phase 3: small files, each grown by the last size that fitted, the size
    // shrinking a byte at a time once it no longer fits.
    int64_t n = kFirstSmallSize;
    for (int64_t k = 1; !context.stop_requested() && !(limit > 0 && settled >= limit); ++k) {
        context.pump();
        auto file = create_vanishing_file(drive.root, numbered_name(k), false, FillMode::plain, error);
        if (!file) break;
        files.push_back(std::move(file));
        FillFile& current = *files.back();
        bool any = false;
        for (int64_t size = n; size > 0 && !context.stop_requested() && !full(current);) {
            context.pump();
            if (write_fill(context, current, size)) {
                any = true;
                n = size;
            } else {
                --size;
            }
        }
        settled += current.position();
        if (!any) break;
    }

    for (auto& file : files) file->close();
    context.progress(100);
    return true;
}

}  // namespace tallowin
