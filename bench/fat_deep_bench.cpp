// The deep scan of a FAT volume: the normal scan, then the deep pass with
// the FAT searcher alone (no carver) and its finish, timed apart, and the
// pass with no searcher, the floor the searcher adds to; with the figures the
// comparison with `cat IMAGE > /dev/null` needs (bench/fat_deep_bench.sh
// runs both, page cache warm and cold). With a manifest (the old volume's
// files, "PATH<TAB>SIZE" a line) it counts the files found by name and size.
//   fat_deep_bench IMAGE [MANIFEST]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "bench_support.h"
#include "commands/deep_scan.h"
#include "commands/drive_probe.h"
#include "fat/fat_deep.h"
#include "commands/scan_command.h"
#include "scan_run.h"

using namespace tallowin;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fat_deep_bench IMAGE [MANIFEST]\n");
        return 2;
    }
    bench::SilentHost host;
    Session session(host);
    bench::add_image_drive(session, argv[1]);
    auto start = std::chrono::steady_clock::now();
    run_scan_command(session);
    const double normal = bench::seconds_since(start);
    const int32_t normal_found = session.FoundCount;
    session.CurrentDrive = 0;
    const int64_t volume_bytes = session.current_drive().total_bytes;
    // The deep scan as deep_scan_drive runs it with the FAT searcher alone:
    // the pass, then the searcher's finish, timed apart.
    const std::unique_ptr<DeepSearcher> searcher = make_fat_deep_searcher(session);
    if (!searcher) {
        std::fprintf(stderr, "fat_deep_bench: no FAT volume\n");
        return 1;
    }
    DeepSearcher* const order[] = {searcher.get()};
    start = std::chrono::steady_clock::now();
    const DeepPassResult pass = run_deep_pass(session, order, volume_bytes);
    const double pass_seconds = bench::seconds_since(start);
    start = std::chrono::steady_clock::now();
    DeepClaims claims;
    searcher->finish(session, claims);
    const double finish_seconds = bench::seconds_since(start);
    const auto mib = [](int64_t bytes) { return static_cast<double>(bytes) / (1 << 20); };
    std::printf("normal scan %.3f s, %d findings; deep pass %.3f s over %.1f MiB (%.1f MiB read, %.0f MiB/s), "
                "finish %.3f s, %d findings more, %zu claimed ranges; peak memory %.1f MiB\n",
                normal, normal_found, pass_seconds, mib(pass.volume_bytes), mib(pass.bytes_read),
                pass_seconds > 0 ? mib(pass.volume_bytes) / pass_seconds : 0.0, finish_seconds,
                session.FoundCount - normal_found, claims.ranges().size(), bench::peak_memory_mib());
    if (argc < 3) {
        // The pass alone, with no searcher: what reading the volume costs.
        start = std::chrono::steady_clock::now();
        run_deep_pass(session, {}, volume_bytes);
        std::printf("the pass with no searcher: %.3f s\n", bench::seconds_since(start));
    }
    if (argc < 3) return 0;
    {
        start = std::chrono::steady_clock::now();
        run_deep_pass(session, {}, volume_bytes);
        std::printf("the pass with no searcher, after: %.3f s\n", bench::seconds_since(start));
    }
    // Each finding matches one file of the manifest at most: names repeat
    // in other folders.
    std::multimap<std::pair<std::string, int64_t>, bool> listed;  // name and size -> rated Very Good
    for (const FileInfo& file : session.findings()) listed.emplace(std::pair(file.name.str(), file.size), file.status == 100);
    std::ifstream manifest(argv[2]);
    std::string line;
    int files = 0, named = 0, whole = 0;
    while (std::getline(manifest, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string path = line.substr(0, tab);
        const int64_t size = std::stoll(line.substr(tab + 1));
        const std::string name = path.substr(path.rfind('/') + 1);
        ++files;
        const auto at = listed.find(std::pair(name, size));
        if (at == listed.end()) continue;
        named += 1;
        whole += at->second ? 1 : 0;
        listed.erase(at);
    }
    std::map<std::string, int> folders;  // the findings' folders: how many files each holds
    for (const FileInfo& file : session.findings()) ++folders[file.path.str()];
    std::printf("files of the old volume: %d; listed with their name and size: %d; of them rated Very Good: %d; "
                "in %zu folders\n",
                files, named, whole, folders.size());
    return 0;
}
