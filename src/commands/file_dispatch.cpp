#include "commands/file_dispatch.h"

#include "carve/carve_search.h"
#include "exfat/exfat_recover.h"
#include "exfat/exfat_wipe.h"
#include "fat/fat_recover.h"
#include "fat/fat_wipe.h"
#include "ntfs/ntfs_recover.h"
#include "ntfs/ntfs_wipe.h"
#include "core/output_file.h"
#include "core/english_details.h"
#include "core/services.h"

namespace tallowin {
FileOutcome undelete_file(Session& session, FileInfo& file, bool keep_structure) {
    // The engines create the folders and the file below the target folder
    // by descriptor, so no link in it leads anywhere else.
    return recover_to_place(session, file,
                            undelete_place(session.target_folder, file.path.view(), file.recovered_name(), keep_structure));
}

FileOutcome recover_to_place(Session& session, FileInfo& file, const OutputPlace& place) {
    if (file.origin == FindingOrigin::carved) return recover_carved_file(session, file, place);
    if (is_fat(file.file_system)) return recover_fat_file(session, file, place);
    if (file.file_system == FileSystem::ntfs) return recover_ntfs_file(session, file, place);
    if (file.file_system == FileSystem::exfat) return recover_exfat_file(session, file, place);
    return not_done(FileAction::recovery, place.path(), "");
}

FileOutcome wipe_file(Session& session, FileInfo& file) {
    // What the deep scan found has no entry of the current file system:
    // whatever lies at its old place now belongs to the volume as it is.
    if (file.origin == FindingOrigin::old_record || file.origin == FindingOrigin::old_folder ||
        file.origin == FindingOrigin::carved) {
        FileOutcome refused = not_done(FileAction::wipe, file.name.str(), english::kDeepFindingNotWiped);
        refused.nothing_written = true;
        return refused;
    }
    if (is_fat(file.file_system)) return wipe_fat_file(session, file);
    if (file.file_system == FileSystem::ntfs) return wipe_ntfs_file(session, file);
    if (file.file_system == FileSystem::exfat) return wipe_exfat_file(session, file);
    return not_done(FileAction::wipe, file.name.str(), "");
}

}  // namespace tallowin
