#include "commands/file_dispatch.h"

#include "fat/fat_recover.h"
#include "fat/fat_wipe.h"
#include "ntfs/ntfs_recover.h"
#include "ntfs/ntfs_wipe.h"
#include "core/output_file.h"
#include "core/services.h"

namespace tallowin {
namespace {

bool is_fat(const FileInfo& file) { return file.fs_name == "FAT32" || file.fs_name == "FAT"; }

}  // namespace

int undelete_file(Session& session, FileInfo& file, bool keep_structure) {
    std::string folder;
    const std::string destination =
        undelete_destination(session.target_folder, file.path.view(), file.name.view(), keep_structure, folder);
    if (keep_structure) {
        std::string error;
        if (!create_folders(folder, error)) {
            out_text(session, text(session, 72) + error + ": " + folder);
            ++session.BatchFailures;
            return 1;
        }
    }
    if (is_fat(file))
        recover_fat_file(session, file, destination);
    else if (file.fs_name == "NTFS")
        recover_ntfs_file(session, file, destination);
    return 1;
}

int wipe_file(Session& session, FileInfo& file) {
    if (is_fat(file))
        wipe_fat_file(session, file);
    else if (file.fs_name == "NTFS")
        wipe_ntfs_file(session, file);
    return 1;
}

}  // namespace tallowin
