#pragma once
// What a scan asks of its source, and what that would cost on a real device.
// `ReadLog` records every read request a drive letter's source serves (through
// the platform's read observer); `DeviceModel` prices a sequence of requests:
// a fixed cost per request, a seek when a request does not start where the
// last one ended, and a bandwidth.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "disk/platform.h"

namespace tallowin::bench {

struct Extent {
    int64_t offset = 0;
    int64_t bytes = 0;
};

class ReadLog {
public:
    // Starts recording the reads of every source of `platform`.
    void attach(Platform& platform) {
        platform.set_read_observer([this](char, int64_t offset, std::size_t count) {
            requests_.push_back({offset, static_cast<int64_t>(count)});
        });
    }
    static void detach(Platform& platform) { platform.set_read_observer({}); }

    const std::vector<Extent>& requests() const { return requests_; }
    int64_t bytes() const {
        int64_t total = 0;
        for (const Extent& request : requests_) total += request.bytes;
        return total;
    }
    // Bytes of the volume read at least once.
    int64_t distinct_bytes() const { return merged_bytes(requests_); }
    void clear() { requests_.clear(); }

    // The extents sorted and joined where they touch or overlap: one sweep.
    static std::vector<Extent> merged(std::vector<Extent> extents) {
        std::sort(extents.begin(), extents.end(),
                  [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
        std::vector<Extent> out;
        for (const Extent& extent : extents) {
            if (extent.bytes <= 0) continue;
            if (!out.empty() && extent.offset <= out.back().offset + out.back().bytes) {
                out.back().bytes = std::max(out.back().bytes, extent.offset + extent.bytes - out.back().offset);
            } else {
                out.push_back(extent);
            }
        }
        return out;
    }
    static int64_t merged_bytes(const std::vector<Extent>& extents) {
        int64_t total = 0;
        for (const Extent& extent : merged(extents)) total += extent.bytes;
        return total;
    }

private:
    std::vector<Extent> requests_;
};

struct DeviceModel {
    const char* name;
    double request_seconds;  // paid by every request
    double seek_seconds;     // paid when a request does not start where the last ended
    double bytes_per_second;

    double seconds(const std::vector<Extent>& requests) const {
        double total = 0;
        int64_t head = -1;
        for (const Extent& request : requests) {
            total += request_seconds + static_cast<double>(request.bytes) / bytes_per_second;
            if (request.offset != head) total += seek_seconds;
            head = request.offset + request.bytes;
        }
        return total;
    }
};

inline constexpr DeviceModel kUsbStick{"USB stick (0.5 ms a request, 30 MB/s)", 0.0005, 0.0, 30e6};
inline constexpr DeviceModel kSpinningDisk{"disk (8 ms a seek, 150 MB/s)", 0.0, 0.008, 150e6};

// Prints the requests a scan made against the structures it needed: the
// bytes, and the modelled time of both devices beside one sequential sweep
// over those structures.
inline void print_io_report(const ReadLog& log, const std::vector<Extent>& structures) {
    const std::vector<Extent> sweep = ReadLog::merged(structures);
    const int64_t needed = ReadLog::merged_bytes(structures);
    std::printf("  reads: %zu requests, %.1f MiB (%.1f MiB distinct); the structures: %.1f MiB in %zu runs; "
                "bytes read / structures = %.2f\n",
                log.requests().size(), static_cast<double>(log.bytes()) / 1048576.0,
                static_cast<double>(log.distinct_bytes()) / 1048576.0, static_cast<double>(needed) / 1048576.0,
                sweep.size(), needed > 0 ? static_cast<double>(log.bytes()) / static_cast<double>(needed) : 0.0);
    std::size_t seeks = 0;
    int64_t head = -1;
    std::vector<int64_t> sizes;
    for (const Extent& request : log.requests()) {
        seeks += request.offset != head;
        head = request.offset + request.bytes;
        sizes.push_back(request.bytes);
    }
    std::sort(sizes.begin(), sizes.end());
    if (!sizes.empty())
        std::printf("  %zu requests do not start where the last ended; request sizes: median %lld B, largest %lld B\n",
                    seeks, static_cast<long long>(sizes[sizes.size() / 2]), static_cast<long long>(sizes.back()));
    for (const DeviceModel& model : {kUsbStick, kSpinningDisk}) {
        const double scan = model.seconds(log.requests());
        const double ideal = model.seconds(sweep);
        std::printf("  modelled on a %s: %.2f s; one sweep over the structures %.2f s; ratio %.2f\n", model.name,
                    scan, ideal, ideal > 0 ? scan / ideal : 0.0);
    }
}

// Drops a file's pages from the page cache, so the next read comes from the
// device; false when the kernel would not.
inline bool drop_cached_pages(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    ::fdatasync(fd);
    const bool dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

}  // namespace tallowin::bench
