// Scans the exFAT benchmark volume (exfat_bench_volume.h) from an image file
// and reports what the scan asks of its source against the structures it
// needs: requests, bytes, the time a USB stick and a disk would take for
// them (io_model.h), and the wall time with the page cache dropped and warm.
// Then formats the volume again as mkfs.exfat does (a new boot region, FAT,
// bitmap, up-case table and root cluster over the old ones) and times the
// deep scan that brings the old tree back against `cat IMAGE > /dev/null`,
// page cache dropped and warm.
//
//   exfat_scan_bench [IMAGE]    (run as root for a cold page cache)
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_support.h"
#include "commands/deep_scan.h"
#include "exfat/exfat_deep.h"
#include "commands/scan_command.h"
#include "exfat_image_builder.h"
#include "exfat_bench_volume.h"
#include "io_model.h"
#include "scan_run.h"

namespace {

using namespace tallowin;

// Writes the image sparsely: its runs of zeros stay holes.
bool write_sparse(const std::string& path, const std::vector<std::byte>& image) {
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(path, image.size());
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    constexpr std::size_t kBlock = 64 * 1024;
    for (std::size_t at = 0; at < image.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, image.size() - at);
        const auto* begin = image.data() + at;
        if (std::all_of(begin, begin + n, [](std::byte b) { return b == std::byte{0}; })) continue;
        out.seekp(static_cast<std::streamoff>(at));
        out.write(reinterpret_cast<const char*>(begin), static_cast<std::streamsize>(n));
    }
    return static_cast<bool>(out);
}

// The volume after a quick format: an empty volume of the same geometry
// written over everything up to the end of its root folder's cluster.
std::vector<std::byte> formatted(const std::vector<std::byte>& used, uint32_t clusters) {
    const testing::ExfatImageBuilder empty(testing::ExfatGeometry{.cluster_count = clusters});
    const auto fresh = empty.image();
    std::vector<std::byte> image = used;
    const auto end = static_cast<std::size_t>(empty.cluster_offset(empty.root_cluster() + 1));
    std::copy(fresh->begin(), fresh->begin() + static_cast<std::ptrdiff_t>(end), image.begin());
    return image;
}

struct DeepRun {
    double pass_seconds = 0;    // the pass with the exFAT searcher
    double finish_seconds = 0;  // its finish
    int32_t found = 0;
    DeepPassResult pass;
};

// The pass and the finish, as deep_scan_drive runs them for the exFAT
// searcher alone; with `searching` false, the pass without any searcher.
DeepRun deep_scan(const std::string& path, bool searching) {
    bench::SilentHost host;
    Session session(host);
    session.platform.map_drive('c', path);
    DriveInfo drive = probe_drive(session, 'c');
    drive.checked = true;
    session.DriveList.push_back(std::move(drive));
    session.CurrentDrive = 0;
    scan_drive(session);
    const int32_t before = session.FoundCount;
    auto searcher = make_exfat_deep_searcher(session);
    std::vector<DeepSearcher*> searchers;
    if (searching && searcher) searchers.push_back(searcher.get());
    DeepRun run;
    auto start = std::chrono::steady_clock::now();
    run.pass = run_deep_pass(session, searchers, session.current_drive().total_bytes);
    run.pass_seconds = bench::seconds_since(start);
    start = std::chrono::steady_clock::now();
    DeepClaims claims;
    if (searching && searcher) searcher->finish(session, claims);
    run.finish_seconds = bench::seconds_since(start);
    run.found = session.FoundCount - before;
    return run;
}

void report_deep_scan(const bench::ExfatBenchVolume& made, const std::string& path) {
    const std::string image_path = path + ".formatted";
    const auto image = formatted(*made.image, made.cluster_count);
    {
        std::ofstream out(image_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const double mib = static_cast<double>(image.size()) / 1048576.0;
    std::cout << "exFAT deep scan of the volume quick-formatted (" << mib << " MiB, written whole):\n";
    for (const bool cold : {true, false}) {
        if (cold && !bench::drop_page_cache(image_path)) {
            std::cout << "  the page cache could not be dropped: no cold figures\n";
            continue;
        }
        // Each figure the best of three, the cache dropped before each cold one.
        DeepRun run;
        DeepRun bare;
        double cat = 0;
        for (int i = 0; i < 3; ++i) {
            if (cold) bench::drop_page_cache(image_path);
            const DeepRun one = deep_scan(image_path, true);
            if (i == 0 || one.pass_seconds + one.finish_seconds < run.pass_seconds + run.finish_seconds) run = one;
            if (cold) bench::drop_page_cache(image_path);
            const DeepRun plain = deep_scan(image_path, false);
            if (i == 0 || plain.pass_seconds < bare.pass_seconds) bare = plain;
            if (cold) bench::drop_page_cache(image_path);
            const double seconds = bench::time_command("cat " + image_path);
            if (i == 0 || seconds < cat) cat = seconds;
        }
        const double seconds = run.pass_seconds + run.finish_seconds;
        std::cout << "  " << (cold ? "page cache dropped" : "warm") << ": " << run.found << " files of the old tree; pass "
                  << run.pass_seconds << " s + finish " << run.finish_seconds << " s = "
                  << mib / seconds << " MiB/s; the pass without a searcher " << bare.pass_seconds << " s; cat " << cat
                  << " s (" << mib / cat << " MiB/s); deep scan speed / cat's = " << cat / seconds << "\n";
    }
    std::filesystem::remove(image_path);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "/tmp/tallowin-exfat-scan-bench.img";
    const bench::ExfatBenchVolume made = bench::make_exfat_bench_volume();
    if (!write_sparse(path, *made.image)) {
        std::cerr << "cannot write " << path << "\n";
        return 1;
    }
    std::cout << "exFAT scan: " << made.files * 3 + made.folders * 3 << " directory entries, " << made.files << " files (" << made.deleted_files << " deleted) in " << made.folders
              << " folders, 4 KiB clusters, " << made.image->size() / 1048576 << " MiB volume\n";

    const bool cold_possible = bench::drop_page_cache(path);
    const bench::ScanRun cold = cold_possible ? bench::scan_image(path, nullptr) : bench::ScanRun{};
    bench::ScanRun warm = bench::scan_image(path, nullptr);
    for (int i = 0; i < 2; ++i) warm.seconds = std::min(warm.seconds, bench::scan_image(path, nullptr).seconds);
    std::cout << "  " << warm.found << " deleted files found; warm " << warm.seconds << " s (best of 3)";
    if (cold_possible)
        std::cout << ", page cache dropped " << cold.seconds << " s; cold / warm = " << cold.seconds / warm.seconds;
    else
        std::cout << "; the page cache could not be dropped: no cold figure";
    std::cout << "\n";

    bench::ReadLog log;
    bench::scan_image(path, &log);
    bench::print_io_report(log, made.structures);
    report_deep_scan(made, path);
    if (argc <= 1) std::filesystem::remove(path);
    return warm.found == static_cast<int32_t>(made.deleted_files) ? 0 : 1;
}
