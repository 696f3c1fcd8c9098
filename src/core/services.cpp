/*
 * Keeps the findings and the per-drive folder tables that a scan fills, and turns statuses, sizes
 * and progress into text and numbers for the host. Both lists are vectors resized a block at a
 * time, with a separate count of the records in use, so count and vector must change together.
 * expect_findings may be called ahead of append_file to spare it moves. append_folder fills the
 * table and index that find_folder reads, until clear_folders empties both.
 */
#include "core/services.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "lang/lang_text.h"

namespace tallowin {

namespace {

// A large scan's findings fill hundreds of megabytes, and faulting fresh
// memory in one small page at a time costs more than filling it; so the
// findings' storage asks for huge pages where the system offers them.
void advise_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Just the whole 2 MiB pages inside the block are advised, so the start is rounded up and the
    // end down. A block from 3 to 9 MiB gives 4 to 8 MiB; one that holds no whole page is skipped.
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Moves the findings into new storage with room for `capacity` of them.
void reserve_findings(std::vector<FileInfo>& files, std::size_t capacity) {
    if (capacity <= files.capacity()) return;
    std::vector<FileInfo> grown;
    grown.reserve(capacity);
    // Asked before the move, while the new storage is still untouched; pages already faulted in
    // would gain little.
    advise_huge_pages(grown.data(), capacity * sizeof(FileInfo));
    std::move(files.begin(), files.end(), std::back_inserter(grown));
    files.swap(grown);
}

}  // namespace

// The reference holds until the storage moves, so it must not be kept across a later append_file
// or expect_findings.
FileInfo& append_file(Session& session) {
    if (session.FoundCount % kFoundFilesGrowth == 0) {
        std::vector<FileInfo>& files = session.FoundFiles;
        const std::size_t wanted = static_cast<std::size_t>(session.FoundCount) + kFoundFilesGrowth;
        // With 10000 findings in a full vector, 15000 are wanted but 20000 reserved, so the next
        // block needs no move.
        if (wanted > files.capacity()) reserve_findings(files, std::max(wanted, 2 * files.capacity()));
        files.resize(wanted);
    }
    FileInfo& record = session.FoundFiles[static_cast<std::size_t>(session.FoundCount)];
    record = FileInfo{};
    ++session.FoundCount;
    return record;
}

void expect_findings(Session& session, int64_t more) {
    if (more <= 0) return;
    // The extra block covers append_file's resizing ahead: with 5000 found and 7000 more there is
    // room for 17000, while its last resize, at 10000, asks for 15000.
    const int64_t wanted = static_cast<int64_t>(session.FoundCount) + more + kFoundFilesGrowth;
    const auto limit = static_cast<int64_t>(session.FoundFiles.max_size());
    if (wanted > limit) return;
    reserve_findings(session.FoundFiles, static_cast<std::size_t>(wanted));
}

void append_folder(Session& session, int32_t id, int32_t parent_id, std::string_view name, bool deleted) {
    DriveInfo& drive = session.current_drive();
    if (drive.folder_count % kFolderGrowth == 0)
        drive.folders.resize(static_cast<std::size_t>(drive.folder_count) + kFolderGrowth);
    FolderInfo& folder = drive.folders[static_cast<std::size_t>(drive.folder_count)];
    folder = FolderInfo{};
    folder.id = id;
    folder.file_system = drive.file_system;
    folder.letter = drive.letter;
    folder.parent_id = parent_id;
    folder.name = name;
    folder.deleted = deleted;
    // The index keeps a position, not a pointer, since the resize above may move the records.
    // Later records with the same id stay in the table, out of find_folder's reach.
    drive.folder_index.try_emplace(id, drive.folder_count);  // the first record with an id wins
    ++drive.folder_count;
}

bool find_folder(Session& session, int32_t id, std::string& name, int32_t& parent_id) {
    const DriveInfo& drive = session.current_drive();
    const auto found = drive.folder_index.find(id);
    if (found == drive.folder_index.end()) return false;
    const FolderInfo& folder = drive.folders[static_cast<std::size_t>(found->second)];
    name = folder.name.str();
    parent_id = folder.parent_id;
    return true;
}

// An index entry left behind would point past the emptied table, and a count left behind would
// keep append_folder from resizing it.
void clear_folders(DriveInfo& drive) {
    drive.folder_count = 0;
    drive.folders.clear();
    drive.folders.shrink_to_fit();
    drive.folder_index.clear();
}

std::string text(const Session& session, Text id) { return lang_text(session.LanguageBase, id); }

std::string status_text(const Session& session, int status) {
    if (status == 100) return text(session, Text::status_very_good);
    if (status >= 67 && status <= 99) return text(session, Text::status_good);
    if (status >= 34 && status <= 66) return text(session, Text::status_middle);
    if (status >= 1 && status <= 33) return text(session, Text::status_bad);
    if (status == 0) return text(session, Text::status_overwritten);
    if (status == -1) return text(session, Text::status_error);
    if (status == -2) return text(session, Text::status_compressed);
    if (status == -3) return text(session, Text::status_encrypted);
    return {};
}

std::string format_size(int64_t bytes) {
    char buffer[64];
    // 999999 bytes still show as "977 Kb", 1000000 as "1.00 Mb".
    if (bytes >= 1000000)
        std::snprintf(buffer, sizeof buffer, "%.2f Mb", static_cast<double>(bytes) / 1000000.0);
    else if (bytes < 1024)
        std::snprintf(buffer, sizeof buffer, "%lld b", static_cast<long long>(bytes));
    else
        std::snprintf(buffer, sizeof buffer, "%.0f Kb", static_cast<double>(bytes) / 1024.0);
    return buffer;
}


void out_text(Session& session, std::string_view line, MessageKind kind, bool show_box) {
    session.host.out_text(line, kind, show_box);
}

void show_batch_progress(Session& session) {
    if (session.BatchTotal <= 0) return;
    const double percent = static_cast<double>(session.BatchDone) / static_cast<double>(session.BatchTotal) * 100.0;
    // In the default rounding mode 1 of 8 (12.5) gives 12 and 3 of 8 (37.5) gives 38.
    session.host.set_progress(static_cast<int64_t>(std::nearbyint(percent)));
}

void show_file_counter(Session& session, int64_t count) {
    session.host.set_file_counter(text(session, Text::files_counter_prefix) + std::to_string(count));
}

}  // namespace tallowin
