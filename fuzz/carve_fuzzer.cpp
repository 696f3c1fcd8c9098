// The carver over arbitrary bytes taken as a volume: every validator walks
// what it finds, fed once in one block and once in blocks of a sector,
// which must come out the same; then the deep pass with the carver alone
// (cluster geometry and a claimed range taken from the first bytes) and the
// recovery of every finding. Each must end without a memory error, in
// bounded time.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "carve/carve_driver.h"
#include "carve/carve_search.h"
#include "commands/deep_scan.h"
#include "fuzz_volume.h"

namespace {

constexpr std::size_t kLargestVolume = std::size_t{256} << 10;

std::vector<tallowin::carve::Carved> carve_in_blocks(tallowin::Bytes volume, std::size_t block,
                                                    const tallowin::carve::CandidateReader& read) {
    using namespace tallowin::carve;
    CandidateFeeder feeder({formats().begin(), formats().end()});
    for (std::size_t at = 0; at < volume.size(); at += block)
        feeder.search(static_cast<int64_t>(at), volume.subspan(at, std::min(block, volume.size() - at)));
    return feeder.finish(read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tallowin;
    if (size > kLargestVolume) return 0;
    const Bytes volume(reinterpret_cast<const std::byte*>(data), size);
    const carve::CandidateReader read = [&](int64_t at, std::byte* into, int64_t count) -> int64_t {
        if (at < 0 || at >= static_cast<int64_t>(size)) return 0;
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(size) - at);
        std::memcpy(into, data + at, static_cast<std::size_t>(n));
        return n;
    };
    const auto whole = carve_in_blocks(volume, std::max<std::size_t>(size, 1), read);
    const auto sectors = carve_in_blocks(volume, 512, read);
    if (whole.size() != sectors.size()) std::abort();
    for (std::size_t i = 0; i < whole.size(); ++i)
        if (whole[i].start != sectors[i].start || whole[i].length != sectors[i].length ||
            whole[i].whole != sectors[i].whole || whole[i].ext != sectors[i].ext)
            std::abort();

    auto image = std::make_shared<std::vector<std::byte>>(volume.begin(), volume.end());
    Session& session = fuzz::session_for(image, FileSystem::none);
    DriveInfo& drive = session.DriveList[0];
    drive.total_bytes = static_cast<int64_t>(size);
    const uint8_t shape = size > 0 ? data[0] : 0;
    if (shape & 0x80) {
        drive.cluster_size = 512 << (shape & 3);
        drive.heap_offset = 512 * ((shape >> 2) & 0x1F);
    }
    auto searcher = make_carve_searcher(session);
    DeepSearcher* order[] = {searcher.get()};
    run_deep_pass(session, order, static_cast<int64_t>(size));
    DeepClaims claims;
    if (size >= 8) claims.claim(512 * int64_t{data[1]}, 512 * int64_t{data[2]});
    searcher->finish(session, claims);
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        recover_carved_file(session, file, fuzz::scratch_folder() + "/found");
    }
    fuzz::empty_scratch_folder();
    return 0;
}
