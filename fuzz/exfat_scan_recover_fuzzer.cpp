// The exFAT scan, then the recovery of every finding whose size the scratch
// folder can take, and the wipe of the first: each must end, in bounded
// time, without a memory error, whatever the boot region, FAT, bitmap,
// up-case table and folders hold.
#include "exfat/exfat_recover.h"
#include "exfat/exfat_scan.h"
#include "exfat/exfat_wipe.h"
#include "fuzz_volume.h"

namespace {
// A finding may claim any size; recovering one far beyond the image only
// writes zeros for long.
constexpr int64_t kLargestRecovered = int64_t{64} << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tallowin;
    Session& session = fuzz::session_for(fuzz::image_from_input(data, size), FileSystem::exfat);
    session.DriveList[0].file_system = FileSystem::exfat;
    scan_exfat(session);
    fuzz::recover_findings(session, 0, kLargestRecovered, recover_exfat_file);
    if (session.FoundCount > 0) wipe_exfat_file(session, session.FoundFiles[0]);
    return 0;
}
