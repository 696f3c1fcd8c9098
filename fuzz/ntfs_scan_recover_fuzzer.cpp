// The NTFS scan, then the recovery of every finding whose size the scratch
// folder can take, into that folder.
#include "ntfs/ntfs_recover.h"
#include "ntfs/ntfs_scan.h"
#include "fuzz_volume.h"

namespace {
// A finding may claim any size; recovering one far beyond the image only
// writes zeros for long. Twice the largest image still takes every path.
constexpr int64_t kLargestRecovered = 2 * static_cast<int64_t>(tallowin::fuzz::kMaxImageBytes);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tallowin;
    Session& session = fuzz::session_for(fuzz::image_from_input(data, size), FileSystem::ntfs);
    session.DriveList[0].file_system = FileSystem::ntfs;
    scan_ntfs(session);
    fuzz::recover_findings(session, 0, kLargestRecovered, recover_ntfs_file);
    return 0;
}
