// The exFAT deep scan: the normal scan, one deep pass over the image with
// the exFAT searcher, its finish, then the recovery of every old file found
// whose size the scratch folder can take. Each must end, in bounded time,
// without a memory error, whatever the clusters hold.
#include "commands/deep_scan.h"
#include "exfat/exfat_deep.h"
#include "exfat/exfat_recover.h"
#include "exfat/exfat_scan.h"
#include "fuzz_volume.h"

namespace {
constexpr int64_t kLargestRecovered = int64_t{64} << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tallowin;
    Session& session = fuzz::session_for(fuzz::image_from_input(data, size), FileSystem::exfat);
    session.DriveList[0].file_system = FileSystem::exfat;
    scan_exfat(session);
    const int32_t found_by_scan = session.FoundCount;
    auto searcher = make_exfat_deep_searcher(session);
    if (!searcher) return 0;
    DeepSearcher* searchers[] = {searcher.get()};
    run_deep_pass(session, searchers, session.DriveList[0].total_bytes);
    DeepClaims claims;
    searcher->finish(session, claims);
    claims.ranges();
    session.batch_states.begin();
    for (int32_t i = found_by_scan; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        if (file.size > kLargestRecovered) continue;
        session.BatchTotal = file.size;
        session.BatchDone = 0;
        recover_exfat_file(session, file, fuzz::scratch_folder() + "/found");
    }
    session.batch_states.end();
    fuzz::empty_scratch_folder();
    return 0;
}
