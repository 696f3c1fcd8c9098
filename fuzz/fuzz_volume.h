#pragma once
// What every fuzz target shares: a session over an in-memory volume built
// from the fuzzer's input, a host that swallows everything, and a scratch
// folder for recovered files.
//
// A volume image is mostly zeros, so the input is sparse: a series of
// records, each a 32-bit little-endian sector number and the 512 bytes of
// that sector. The image ends after the highest sector named, and never
// exceeds kMaxImageBytes (a few hundred KiB: sectors named beyond it are
// left out), so one execution stays fast however large a volume its boot
// sector claims. make_seed turns a fixture image into this form,
// compose_seeds small volumes built for the engines' edge cases.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/deep_search.h"
#include "core/session.h"

namespace tallowin::fuzz {

inline constexpr std::size_t kSectorBytes = 512;
inline constexpr std::size_t kRecordBytes = 4 + kSectorBytes;
inline constexpr std::size_t kMaxImageBytes = std::size_t{512} << 10;

// The image the sparse input describes.
std::shared_ptr<std::vector<std::byte>> image_from_input(const uint8_t* data, std::size_t size);


// The one session of the process, emptied of the previous input's drive and
// findings, with the image mapped as drive C, described and made the
// current drive, as `file_system` when the boot sector names none. Kept across inputs so that the findings' storage (thousands of
// records) is not allocated and cleared again for every input.
Session& session_for(std::shared_ptr<std::vector<std::byte>> image, FileSystem file_system);

// A folder of its own for recovered files, in memory-backed storage where
// the system has it (as the preview's), emptied after every use.
const std::string& scratch_folder();
void empty_scratch_folder();

// Recovers every finding from `first` on that is at most `largest` bytes,
// with `recover` (an engine's recover_*_file), into the scratch folder, in
// one run as an undelete makes it (the engine sets the volume up for the
// first finding and keeps it for the others), then empties the folder.
// `wanted` may leave findings out.
template <typename Recover, typename Wanted>
void recover_findings(Session& session, int32_t first, int64_t largest, Recover recover, Wanted wanted) {
    session.batch_states.begin();
    for (int32_t i = first; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        if (file.size > largest || !wanted(file)) continue;
        session.BatchTotal = file.size;
        session.BatchDone = 0;
        recover(session, file, scratch_folder() + "/found");
    }
    session.batch_states.end();
    empty_scratch_folder();
}
template <typename Recover>
void recover_findings(Session& session, int32_t first, int64_t largest, Recover recover) {
    recover_findings(session, first, largest, recover, [](const FileInfo&) { return true; });
}

// One deep pass over the drive's first `volume_bytes` with `searcher` alone,
// then its finish, with claims that no other searcher reads.
void search_deep(Session& session, DeepSearcher& searcher, int64_t volume_bytes);

}  // namespace tallowin::fuzz
