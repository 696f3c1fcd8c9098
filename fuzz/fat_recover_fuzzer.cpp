// The FAT scan, then the recovery of every finding whose size the scratch
// folder can take, in one run, into that folder.
#include "fat/fat_recover.h"
#include "fat/fat_scan.h"
#include "fuzz_volume.h"

namespace {
// A finding may claim up to 4 GiB; its walk then goes on over every cluster
// of a volume far larger than the image, writing zeros for clusters past the
// image's end. Twice the largest image still takes every path of the walk on
// a volume the image holds: past the last cluster and round to the start.
constexpr int64_t kLargestRecovered = 2 * static_cast<int64_t>(tallowin::fuzz::kMaxImageBytes);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tallowin;
    Session& session = fuzz::session_for(fuzz::image_from_input(data, size), FileSystem::fat);
    if (session.DriveList[0].file_system == FileSystem::ntfs) session.DriveList[0].file_system = FileSystem::fat;
    scan_fat(session);
    fuzz::recover_findings(session, 0, kLargestRecovered, recover_fat_file);
    return 0;
}
