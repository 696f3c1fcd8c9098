// The NTFS deep scan over an in-memory volume: the normal scan, the pass
// with the NTFS searcher alone, its finish, then the recovery of every
// finding of an earlier volume whose size the scratch folder can take.
#include "commands/deep_scan.h"
#include "ntfs/ntfs_deep.h"
#include "ntfs/ntfs_recover.h"
#include "ntfs/ntfs_scan.h"
#include "fuzz_volume.h"

namespace {
constexpr int64_t kLargestRecovered = 2 * static_cast<int64_t>(tallowin::fuzz::kMaxImageBytes);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tallowin;
    const auto image = fuzz::image_from_input(data, size);
    const auto image_bytes = static_cast<int64_t>(image->size());
    Session& session = fuzz::session_for(image, FileSystem::ntfs);
    session.DriveList[0].file_system = FileSystem::ntfs;
    scan_ntfs(session);
    const int32_t normal = session.FoundCount;
    auto searcher = make_ntfs_deep_searcher(session);
    if (!searcher) return 0;
    DeepSearcher* searchers[] = {searcher.get()};
    run_deep_pass(session, searchers, image_bytes);
    DeepClaims claims;
    searcher->finish(session, claims);
    claims.ranges();
    session.batch_states.begin();
    for (int32_t i = normal; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        if (file.origin != FindingOrigin::old_record || file.size > kLargestRecovered) continue;
        session.BatchTotal = file.size;
        session.BatchDone = 0;
        recover_ntfs_file(session, file, fuzz::scratch_folder() + "/found");
    }
    session.batch_states.end();
    fuzz::empty_scratch_folder();
    return 0;
}
