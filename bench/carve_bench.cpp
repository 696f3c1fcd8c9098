// The carving side of bench/carve_bench.sh: scans IMAGE (a FAT volume),
// runs the deep pass with the carver, and copies every carved finding to
// OUTDIR. Prints the pass's and the copy's times and the findings' count.
// The probe gives the carver the volume's cluster geometry, so findings are
// named and second pieces looked for by cluster. With CARVE_BENCH_LIST it
// lists every finding on standard error.
//   carve_bench IMAGE OUTDIR
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench_support.h"
#include "carve/carve_search.h"
#include "commands/deep_scan.h"
#include "commands/drive_probe.h"
#include "commands/scan_command.h"
#include "scan_run.h"

int main(int argc, char** argv) {
    using namespace tallowin;
    if (argc != 3) {
        std::cerr << "usage: carve_bench IMAGE OUTDIR\n";
        return 2;
    }
    bench::SilentHost host;
    Session session(host);
    bench::add_image_drive(session, argv[1]);
    if (!scan(session)) std::cerr << "the normal scan did not finish\n";
    const int32_t before = session.FoundCount;
    // CARVE_BENCH_READ_ONLY: the pass with no searcher, what reading alone costs.
    session.deep_scan.carve = std::getenv("CARVE_BENCH_READ_ONLY") == nullptr;

    const auto started = std::chrono::steady_clock::now();
    const double cpu_started = bench::cpu_seconds();
    session.CurrentDrive = 0;
    const DeepPassResult pass = deep_scan_drive(session);
    const double pass_seconds = bench::seconds_since(started);
    const double pass_cpu = bench::cpu_seconds() - cpu_started;

    const auto copy_started = std::chrono::steady_clock::now();
    int carved = 0, copied = 0;
    for (int32_t i = before; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        if (file.origin != FindingOrigin::carved) continue;
        ++carved;
        if (std::getenv("CARVE_BENCH_LIST"))
            std::cerr << file.name.str() << '\t' << file.entry_cluster << '\t' << file.size << '\t' << int{file.status}
                      << '\t' << file.first_piece_bytes() << '\t' << file.second_piece_offset() << '\n';
        const std::string place = (std::filesystem::path(argv[2]) / file.name.str()).string();
        copied += recover_carved_file(session, file, place).done_whole();
    }
    const double copy_seconds = bench::seconds_since(copy_started);
    const double mib = static_cast<double>(pass.bytes_read) / (1 << 20);
    std::cout << "volume_mib " << mib << "\n"
              << "deep_pass_seconds " << pass_seconds << "\n"
              << "deep_pass_cpu_seconds " << pass_cpu << "\n"
              << "copy_seconds " << copy_seconds << "\n"
              << "carved " << carved << "\n"
              << "copied " << copied << "\n";
    return 0;
}
