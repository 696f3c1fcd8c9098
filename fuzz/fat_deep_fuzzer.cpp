// The FAT scan, then the deep scan's FAT searcher over the volume in small
// blocks (so that clusters lie across blocks, and blocks of zeros are
// passed over as a sparse image's holes are), its finish with the claims
// for the carver, and the recovery of every finding it adds.
#include <algorithm>
#include <span>
#include <string>

#include "fat/fat_deep.h"
#include "fat/fat_recover.h"
#include "fat/fat_scan.h"
#include "fuzz_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tallowin;
    auto image = fuzz::image_from_input(data, size);
    Session& session = fuzz::session_for(image, FileSystem::fat);
    if (session.DriveList[0].file_system == FileSystem::ntfs) session.DriveList[0].file_system = FileSystem::fat;
    if (!scan_fat(session)) return 0;
    const int32_t normal_found = session.FoundCount;
    const std::unique_ptr<DeepSearcher> searcher = make_fat_deep_searcher(session);
    if (!searcher) return 0;
    // 24 KiB: no cluster size divides it but the small ones.
    constexpr std::size_t kBlock = 24 << 10;
    const std::span<const std::byte> volume(*image);
    for (std::size_t at = 0; at < volume.size(); at += kBlock) {
        const auto block = volume.subspan(at, std::min(kBlock, volume.size() - at));
        if (std::all_of(block.begin(), block.end(), [](std::byte b) { return b == std::byte{0}; })) continue;
        searcher->search(static_cast<int64_t>(at), block);
    }
    DeepClaims claims;
    searcher->finish(session, claims);
    claims.ranges();
    session.batch_states.begin();
    // The normal scan's findings are fat_recover's: only the deep ones here,
    // and a few of them, so that an input with hundreds keeps the run fast.
    constexpr int32_t kRecoveries = 4;
    for (int32_t i = normal_found; i < std::min(session.FoundCount, normal_found + kRecoveries); ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        session.BatchTotal = file.size;
        session.BatchDone = 0;
        // A name of its own: the same one again would be tried numbered, one
        // more file to open for every recovery before.
        recover_fat_file(session, file, fuzz::scratch_folder() + "/found" + std::to_string(i));
    }
    session.batch_states.end();
    fuzz::empty_scratch_folder();
    return 0;
}
