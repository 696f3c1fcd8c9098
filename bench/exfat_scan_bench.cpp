// Scans the exFAT benchmark volume (exfat_bench_volume.h) from an image file
// and reports what the scan asks of its source against the structures it
// needs: requests, bytes, the time a USB stick and a disk would take for
// them (io_model.h), and the wall time with the page cache dropped and warm.
//
//   exfat_scan_bench [IMAGE]    (run as root for a cold page cache)
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_support.h"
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
    if (argc <= 1) std::filesystem::remove(path);
    return warm.found == static_cast<int32_t>(made.deleted_files) ? 0 : 1;
}
