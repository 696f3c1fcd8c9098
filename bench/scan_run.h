#pragma once
// One timed scan of an image file under drive C, as the CLI runs it: the
// probe, then the scan command; with a ReadLog, the scan's reads (not the
// probe's) are recorded.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include <unistd.h>

#include "bench_support.h"
#include "commands/drive_probe.h"
#include "commands/scan_command.h"
#include "io_model.h"

namespace tallowin::bench {

struct ScanRun {
    double seconds = 0;
    int32_t found = 0;
};

// The image file under drive C, probed and checked, as the only drive and
// the current one.
inline DriveInfo& add_image_drive(Session& session, const std::string& path) {
    session.platform.map_drive('c', path);
    DriveInfo drive = probe_drive(session, 'c');
    drive.checked = true;
    session.DriveList.push_back(std::move(drive));
    session.CurrentDrive = static_cast<int32_t>(session.DriveList.size()) - 1;
    return session.DriveList.back();
}

inline ScanRun scan_image(const std::string& path, ReadLog* log) {
    SilentHost host;
    Session session(host);
    if (log) log->attach(session.platform);
    add_image_drive(session, path);
    if (log) log->clear();  // the probe's reads are not the scan's
    const auto start = std::chrono::steady_clock::now();
    run_scan_command(session);
    return {seconds_since(start), session.FoundCount};
}

// Empties the page cache for a cold run: the whole cache as root, else the
// image's own pages; false when neither was allowed.
inline bool drop_page_cache(const std::string& path) {
    ::sync();
    if (std::FILE* control = std::fopen("/proc/sys/vm/drop_caches", "w")) {
        const bool written = std::fputs("3\n", control) >= 0;
        if (std::fclose(control) == 0 && written) return true;
    }
    return drop_cached_pages(path);
}

}  // namespace tallowin::bench
