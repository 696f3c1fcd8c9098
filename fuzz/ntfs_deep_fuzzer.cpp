// The NTFS deep scan over an in-memory volume: the normal scan, the pass
// with the NTFS searcher alone, its finish, then the recovery of every
// finding of an earlier volume whose size the scratch folder can take.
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
    fuzz::search_deep(session, *searcher, image_bytes);
    fuzz::recover_findings(session, normal, kLargestRecovered, recover_ntfs_file,
                           [](const FileInfo& file) { return file.origin == FindingOrigin::old_record; });
    return 0;
}
