/*
 * Turns a sparse fuzz input into a volume image, puts a session over it, and gives the targets a
 * scratch folder and a deep pass. The image, the session and the folder's path are statics that
 * outlive each input, so a new call to image_from_input changes the very buffer an earlier call
 * returned. A target builds the image first, passes it to session_for, and then runs its engine on
 * that session.
 */
#include "fuzz_volume.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "commands/deep_scan.h"
#include "commands/drive_probe.h"
#include "disk/le.h"

namespace tallowin::fuzz {

std::shared_ptr<std::vector<std::byte>> image_from_input(const uint8_t* data, std::size_t size) {
    // One image for the process: only the sectors the previous input wrote
    // are cleared, instead of allocating and zeroing megabytes per input.
    static auto image = std::make_shared<std::vector<std::byte>>();
    static std::vector<std::size_t> written;
    for (const std::size_t offset : written)
        if (offset + kSectorBytes <= image->size()) std::memset(image->data() + offset, 0, kSectorBytes);
    written.clear();

    const Bytes input(reinterpret_cast<const std::byte*>(data), size);
    std::size_t image_bytes = 0;
    for (std::size_t at = 0; at + kRecordBytes <= size; at += kRecordBytes) {
        // Widened before the 1 is added, so the highest sector number cannot wrap to 0 in 32 bits.
        // Sector 1023 ends at 524288, exactly the limit, and is the last one kept.
        const std::size_t end = (static_cast<std::size_t>(u32le(input, at)) + 1) * kSectorBytes;
        if (end <= kMaxImageBytes) image_bytes = std::max(image_bytes, end);
    }
    image->resize(image_bytes);  // a shrunk part was cleared above, a grown one comes zeroed
    for (std::size_t at = 0; at + kRecordBytes <= size; at += kRecordBytes) {
        const std::size_t offset = static_cast<std::size_t>(u32le(input, at)) * kSectorBytes;
        if (offset + kSectorBytes > image_bytes) continue;
        std::memcpy(image->data() + offset, data + at + 4, kSectorBytes);
        // A sector named twice keeps its later record; its offset is then listed twice and merely
        // cleared twice.
        written.push_back(offset);
    }
    return image;
}

Session& session_for(std::shared_ptr<std::vector<std::byte>> image, FileSystem file_system) {
    static SilentHost host;
    static Session session(host);
    session.DriveList.clear();
    session.CurrentDrive = 0;
    // Old entries stay in FoundFiles, so only indexes below FoundCount belong to this input.
    session.FoundCount = 0;
    session.RemovedCount = 0;
    session.ViewOrder.clear();
    session.StopRequested = false;
    session.BatchList.clear();
    session.BatchTotal = session.BatchDone = 0;
    session.platform.map_memory('c', std::move(image));
    DriveInfo drive = probe_drive(session, 'c');
    // A file system the probe did recognise stays, even if it differs from the one asked for.
    if (drive.file_system == FileSystem::none) drive.file_system = file_system;
    drive.checked = true;
    session.DriveList.push_back(drive);
    return session;
}

const std::string& scratch_folder() {
    static const std::string folder = [] {
        std::error_code error;
        const std::filesystem::path shm("/dev/shm");
        const std::filesystem::path base =
            std::filesystem::is_directory(shm, error) ? shm : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tallowin-fuzz-XXXXXX").string();
        // mkdtemp writes the final name over the Xs in place.
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return folder;
}

void empty_scratch_folder() {
    std::error_code ignored;
    // Only the contents go: the folder is made once and its path reused.
    for (const auto& entry : std::filesystem::directory_iterator(scratch_folder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

void search_deep(Session& session, DeepSearcher& searcher, int64_t volume_bytes) {
    DeepSearcher* searchers[] = {&searcher};
    run_deep_pass(session, searchers, volume_bytes);
    DeepClaims claims;
    searcher.finish(session, claims);
    claims.ranges();
}

}  // namespace tallowin::fuzz
