#include "commands/file_dispatch.h"

#include "fat/fat_recover.h"
#include "fat/fat_wipe.h"
#include "ntfs/ntfs_recover.h"
#include "ntfs/ntfs_wipe.h"
#include "core/output_file.h"
#include "core/services.h"

namespace tallowin {
namespace {


}  // namespace

FileOutcome undelete_file(Session& session, FileInfo& file, bool keep_structure) {
    std::string folder;
    const std::string destination =
        undelete_destination(session.target_folder, file.path.view(), file.name.view(), keep_structure, folder);
    if (keep_structure) {
        std::string error;
        if (!create_folders(folder, error)) {
            FileOutcome outcome = not_done(FileAction::recovery, folder, error);
            log_outcome(session, outcome);
            return outcome;
        }
    }
    if (is_fat(file.file_system)) return recover_fat_file(session, file, destination);
    if (file.file_system == FileSystem::ntfs) return recover_ntfs_file(session, file, destination);
    return not_done(FileAction::recovery, destination, "");
}

FileOutcome wipe_file(Session& session, FileInfo& file) {
    if (is_fat(file.file_system)) return wipe_fat_file(session, file);
    if (file.file_system == FileSystem::ntfs) return wipe_ntfs_file(session, file);
    return not_done(FileAction::wipe, file.name.str(), "");
}

}  // namespace tallowin
