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
    // One run of recoveries, as an undelete makes it: the engine sets the
    // volume up for the first finding and keeps it for the others.
    session.batch_states.begin();
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        if (file.size > kLargestRecovered) continue;
        session.BatchTotal = file.size;
        session.BatchDone = 0;
        recover_fat_file(session, file, fuzz::scratch_folder() + "/found");
    }
    session.batch_states.end();
    fuzz::empty_scratch_folder();
    return 0;
}
