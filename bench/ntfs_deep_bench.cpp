// The NTFS deep scan of one image file: the normal scan, then the deep pass
// with the NTFS searcher alone (the carver left out) and its finish, each
// timed; prints the pass's rate, the old records found and peak memory.
// bench/ntfs_deep_bench.sh makes the volumes and runs the peers beside it.
// With a folder, every old-volume finding is then recovered (through the
// preview's recovery into memory) into FOLDER/<its path below the drive>,
// for the script to compare with what was written.
//
//   ntfs_deep_bench IMAGE [FOLDER]
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bench_support.h"
#include "commands/deep_scan.h"
#include "commands/drive_probe.h"
#include "commands/memory_recovery.h"
#include "commands/scan_command.h"
#include "ntfs/ntfs_deep.h"
#include "scan_run.h"

int main(int argc, char** argv) {
    using namespace tallowin;
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: ntfs_deep_bench IMAGE [FOLDER]\n";
        return 2;
    }
    bench::SilentHost host;
    Session session(host);
    const DriveInfo drive = bench::add_image_drive(session, argv[1]);
    if (drive.file_system != FileSystem::ntfs) {
        std::cerr << argv[1] << ": not an NTFS volume\n";
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    scan_drive(session);
    const double normal_seconds = bench::seconds_since(start);
    const int32_t normal_findings = session.FoundCount;

    start = std::chrono::steady_clock::now();
    auto searcher = make_ntfs_deep_searcher(session);
    if (!searcher) {
        std::cerr << "the volume could not be opened for the deep scan\n";
        return 1;
    }
    DeepSearcher* searchers[] = {searcher.get()};
    const int64_t volume_bytes = drive.total_bytes > 0 ? drive.total_bytes : session.platform.source_bytes('c');
    const DeepPassResult pass = run_deep_pass(session, searchers, volume_bytes);
    const double pass_seconds = bench::seconds_since(start);
    start = std::chrono::steady_clock::now();
    DeepClaims claims;
    searcher->finish(session, claims);
    const double finish_seconds = bench::seconds_since(start);

    int32_t old_files = 0;
    int32_t intact = 0;
    for (const FileInfo& file : session.findings()) {
        if (file.origin != FindingOrigin::old_record) continue;
        ++old_files;
        intact += file.status == status::kVeryGood;
    }
    int64_t claimed = 0;
    for (const ByteRange& range : claims.ranges()) claimed += range.length;
    const double mib = 1024.0 * 1024.0;
    std::cout << "volume " << static_cast<double>(volume_bytes) / mib << " MiB, read " << static_cast<double>(pass.bytes_read) / mib
              << " MiB\n"
              << "normal scan " << normal_seconds << " s, " << normal_findings << " findings\n"
              << "deep pass " << pass_seconds << " s (" << static_cast<double>(pass.bytes_read) / mib / pass_seconds
              << " MiB/s read)\n"
              << "finish " << finish_seconds << " s: " << old_files << " old-volume findings, " << intact
              << " rated intact, " << session.current_drive().folder_count << " folders, "
              << static_cast<double>(claimed) / mib << " MiB claimed\n"
              << "deep total " << pass_seconds + finish_seconds << " s\n"
              << "peak memory " << bench::peak_memory_mib() << " MiB\n";
    if (argc == 3) {
        int32_t written = 0;
        for (const FileInfo& file : session.findings()) {
            if (file.origin != FindingOrigin::old_record) continue;
            const auto bytes = recover_to_memory(session, file, int64_t{1} << 30);
            if (!bytes) continue;
            std::string path = file.path.str().substr(3) + file.name.str();  // past "C:\\"
            for (char& c : path)
                if (c == '\\') c = '/';
            const std::filesystem::path out = std::filesystem::path(argv[2]) / path;
            std::filesystem::create_directories(out.parent_path());
            std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                       static_cast<std::streamsize>(bytes->size()));
            ++written;
        }
        std::cout << "recovered " << written << " old-volume findings into " << argv[2] << "\n";
    }
    return 0;
}
