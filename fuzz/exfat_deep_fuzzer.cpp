// The exFAT deep scan: the normal scan, one deep pass over the image with
// the exFAT searcher, its finish, then the recovery of every old file found
// whose size the scratch folder can take. Each must end, in bounded time,
// without a memory error, whatever the clusters hold.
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
    fuzz::search_deep(session, *searcher, session.DriveList[0].total_bytes);
    fuzz::recover_findings(session, found_by_scan, kLargestRecovered, recover_exfat_file);
    return 0;
}
