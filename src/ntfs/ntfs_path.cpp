/*
 * Builds a folder path from the inside out, putting each folder's name in front of the text
 * gathered so far. Each step asks the session's folder table first, then the caller's known
 * records, and reads the MFT last. What the last two yield is added to the table.
 */
#include "ntfs/ntfs_path.h"

#include <cctype>
#include <vector>

#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_names.h"
#include "ntfs/ntfs_record_set.h"
#include "core/services.h"

namespace tallowin {

std::string build_ntfs_path(NtfsVolume& volume, int32_t p, const FolderRecords* known) {
    Session& session = volume.session();
    std::string text;
    std::vector<std::byte> record;
    const int32_t start = p;
    // A parent at or below the root's number is the root; further up the
    // climb only the root itself, or a number outside the MFT, ends it.
    for (int round = 0; start > ntfs_record::kRootRecord && round < kNtfsPathDepthLimit; ++round) {
        // Parents that refer to each other in a loop need not meet these conditions; the round
        // limit ends that climb.
        if (p == ntfs_record::kRootRecord || p < 0 || p >= volume.RecordCount) break;
        std::string name;
        int32_t parent = 0;
        if (find_folder(session, p, name, parent)) {
            text = name + "\\" + text;
            p = parent;
            continue;
        }
        FolderRecord folder;
        // Without known records the iterator is a mere placeholder; known is tested first, so it
        // is never compared.
        if (const auto met = known ? known->find(p) : FolderRecords::const_iterator{}; known && met != known->end()) {
            folder = met->second;
        } else {
            record.assign(static_cast<std::size_t>(volume.RecordSize), std::byte{0});
            RecordLocation where;
            if (!volume.ReadFileRecord(p, record, where)) return "Error";
            const RecordName chosen = RecordSet(volume, p, record).name();
            folder = {wide_to_ansi(chosen.name), chosen.parent, record_flags(record)};
        }
        name = folder.name;
        const uint16_t flags = folder.flags;
        // The root is the default parent, so a record that is no longer a named folder ends the
        // climb in the next round.
        int32_t next = ntfs_record::kRootRecord;
        bool deleted = true;
        if ((flags & ntfs_record::kFlagDirectory) && !name.empty()) {
            deleted = false;
            next = folder.parent;
        } else {
            name = "Deleted " + std::to_string(p);
        }
        // A freed folder record that still has its name keeps it and its parent in the path; only
        // the table entry is marked deleted.
        if (!(flags & ntfs_record::kFlagInUse)) deleted = true;
        append_folder(session, p, next, name, deleted);
        text = name + "\\" + text;
        p = next;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(session.current_drive().letter)));
    return std::string(1, letter) + ":\\" + text;
}

}  // namespace tallowin
