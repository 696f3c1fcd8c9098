#include "commands/memory_recovery.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "commands/file_dispatch.h"
#include "core/file_outcome.h"

namespace tallowin {
namespace {

// A private folder for the engine's output file, in memory-backed storage
// where the system has it, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code error;
        const std::filesystem::path shm("/dev/shm");
        const std::filesystem::path base =
            std::filesystem::is_directory(shm, error) ? shm : std::filesystem::temp_directory_path(error);
        std::string pattern = (base / "tallowin-preview-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The finding's drive under its own letter in a session of its own, so the
// window's log, progress and batch counters stay untouched.
bool map_source(const Session& from, Session& to, char letter) {
    const VolumeSource* source = from.platform.source(letter);
    if (!source) return false;
    if (source->memory)
        to.platform.map_memory(letter, source->memory, true);
    else
        to.platform.map_drive(letter, source->path, source->offset, source->length);  // a partition stays one
    for (const auto& [offset, length] : source->unreadable) to.platform.add_unreadable_range(letter, offset, length);
    return true;
}

}  // namespace

std::optional<std::vector<std::byte>> recover_to_memory(Session& session, const FileInfo& file, int64_t limit) {
    // A carved finding is copied by its content's place, whatever the file
    // system around it.
    const bool known = is_fat(file.file_system) || file.file_system == FileSystem::exfat ||
                       file.file_system == FileSystem::ntfs || file.origin == FindingOrigin::carved;
    if (!known) return std::nullopt;
    if (file.size <= 0 || file.size > limit) return std::nullopt;
    if (file.drive_index < 0 || file.drive_index >= static_cast<int32_t>(session.DriveList.size())) return std::nullopt;

    SilentHost quiet;
    Session scratch(quiet);
    scratch.BufferSectors = session.BufferSectors;
    scratch.SmallBufferSectors = session.SmallBufferSectors;
    scratch.LanguageBase = session.LanguageBase;
    for (const DriveInfo& drive : session.DriveList) {
        DriveInfo copy;  // the folder tables stay behind: recovery does not need them
        copy.letter = drive.letter;
        copy.size_mb = drive.size_mb;
        copy.file_system = drive.file_system;
        copy.cluster_size = drive.cluster_size;
        copy.heap_offset = drive.heap_offset;
        copy.heap_first_cluster = drive.heap_first_cluster;
        copy.total_bytes = drive.total_bytes;
        copy.free_bytes = drive.free_bytes;
        copy.claimed_clusters = drive.claimed_clusters;
        scratch.DriveList.push_back(std::move(copy));
    }
    const DriveInfo& drive = scratch.DriveList[static_cast<std::size_t>(file.drive_index)];
    if (!map_source(session, scratch, drive.letter)) return std::nullopt;
    scratch.CurrentDrive = file.drive_index;

    ScratchFolder folder;
    if (!folder.ok()) return std::nullopt;
    const std::string wanted = (folder.path() / "preview").string();
    // The same dispatch as an undelete's, so every origin is copied the way
    // its recovery copies it.
    FileInfo copy = file;
    const FileOutcome outcome = recover_to_place(scratch, copy, wanted);
    // Overwritten content is shown as it is: the preview is how a user judges it.
    if (!outcome.done_whole() && outcome.kind != OutcomeKind::overwritten) return std::nullopt;

    std::ifstream input(wanted, std::ios::binary);
    if (!input) return std::nullopt;
    std::vector<std::byte> bytes(static_cast<std::size_t>(file.size));
    input.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (input.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
    return bytes;
}

}  // namespace tallowin
