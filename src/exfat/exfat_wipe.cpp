/*
 * Clears the stream extension and name entries of a deleted exFAT file on the volume and reports
 * how that went. The set is read again and compared with the scan's record before the volume is
 * opened for writing. Entries are then grouped by sector, so each touched sector is read, altered
 * and written back once. A refusal before that point is flagged as nothing written; a failure
 * inside the write loop is not, since earlier sectors may already have changed.
 */
#include "exfat/exfat_wipe.h"

#include <cstring>
#include <map>
#include <vector>

#include "core/services.h"
#include "exfat/exfat_entry.h"
#include "exfat/exfat_finding.h"
#include "exfat/exfat_volume.h"

namespace tallowin {

void wipe_secondary_entry(MutableBytes entry) {
    if (entry.size() < exfat_entry::kSize) return;
    const uint8_t type = u8(entry, exfat_entry::kType);
    const std::size_t keep = type == exfat_entry::kDeletedName ? exfat_entry::kNameCharacters : exfat_entry::kFlags;
    // Zeros stop at kSize, not at the end of the span, so bytes after the entry in a longer span
    // survive.
    std::fill(entry.begin() + static_cast<std::ptrdiff_t>(keep), entry.begin() + exfat_entry::kSize, std::byte{0});
}

namespace {

// A folder id that is not indexed, or an index outside the folder list, counts as not deleted,
// which makes the wipe refuse.
bool in_deleted_folder(const Session& session, const FileInfo& file) {
    const DriveInfo& drive = session.DriveList.at(static_cast<std::size_t>(file.drive_index));
    const auto found = drive.folder_index.find(file.folder_id);
    if (found == drive.folder_index.end()) return false;
    const auto index = static_cast<std::size_t>(found->second);
    return index < drive.folders.size() && drive.folders[index].deleted;
}

FileOutcome refuse(const std::string& name, const std::string& why) {
    FileOutcome outcome = not_done(FileAction::wipe, name, why);
    outcome.nothing_written = true;
    return outcome;
}

FileOutcome wipe(Session& session, const FileInfo& file) {
    const std::string name = file.name.str();
    const DriveInfo& drive = session.DriveList.at(static_cast<std::size_t>(file.drive_index));
    std::string why;
    auto volume = ExfatVolume::open(session.platform, drive.letter, drive.total_bytes, why);
    if (!volume) return refuse(name, why);
    const ExfatLayout& layout = volume->layout();
    const FoundSet found = read_found_set(*volume, file);
    // Widened before the multiplication, so the heap size of a large volume does not overflow 32
    // bits.
    const int64_t heap_bytes = int64_t{layout.cluster_count} * layout.cluster_bytes();
    // The folder may have changed since the scan; overwriting a live set's
    // entries would destroy a file.
    if (!found.same_as(file, heap_bytes)) return refuse(name, "its entry set now describes another file");
    if (!found.marked_deleted && !in_deleted_folder(session, file))
        return refuse(name, "its entry set is no longer a deleted one");

    // The secondaries, sector by sector: each sector holding one is read,
    // changed and written back whole.
    const int64_t sector_bytes = layout.sector_bytes();
    std::map<int64_t, std::vector<std::size_t>> by_sector;
    // Starts at 1: entry 0, the set's primary, is left as it is.
    for (int i = 1; i <= found.set->secondaries_read; ++i) {
        const int64_t at = found.entry_offsets.at(static_cast<std::size_t>(i));
        // Rounds down to the sector's start: with 512-byte sectors, an entry at 1568 goes under
        // 1536 and later gets offset 32.
        by_sector[at / sector_bytes * sector_bytes].push_back(static_cast<std::size_t>(i));
    }
    auto target = session.platform.open_volume(drive.letter, true);
    if (!target) {
        const int code = session.platform.last_error();
        return refuse(name, std::string("the volume refused the write") +
                                (code != 0 ? std::string(" (") + std::strerror(code) + ")" : ""));
    }
    std::vector<std::byte> sector(static_cast<std::size_t>(sector_bytes));
    for (const auto& [start, entries] : by_sector) {
        // Read afresh because the sector can also hold other files' entries, which must go back
        // unchanged.
        if (!volume->read_exact(sector.data(), sector.size(), start)) return not_done(FileAction::wipe, name, "its folder cannot be read");
        for (const std::size_t i : entries) {
            const auto offset = static_cast<std::size_t>(found.entry_offsets[i] - start);
            wipe_secondary_entry(MutableBytes(sector).subspan(offset, exfat_entry::kSize));
        }
        const int64_t written = target->write_at(sector.data(), sector.size(), start);
        if (written != sector_bytes) {
            return not_done(FileAction::wipe, name,
                            written > 0 ? "the folder was written only in part" : "the volume refused the write");
        }
    }
    // The loop above does not look at StopRequested, so a stop cannot leave the set half wiped.
    return finished(FileAction::wipe, name, session.StopRequested);
}

}  // namespace

FileOutcome wipe_exfat_file(Session& session, const FileInfo& file) {
    FileOutcome outcome = wipe(session, file);
    log_outcome(session, outcome);
    return outcome;
}

}  // namespace tallowin
