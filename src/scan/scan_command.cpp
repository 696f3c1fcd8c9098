/*
 * Takes the listed drives in turn, hands each checked one to the FAT or NTFS engine and logs how
 * it went. The loop counter is the session's own CurrentDrive, which is how the functions here
 * learn their drive, so it must be set before scan or scan_drive is called. Results are emptied
 * once, ahead of the first drive, so the final count covers the whole run.
 */
#include "scan/scan_command.h"

#include <cctype>
#include <chrono>
#include <thread>

#include "fat/fat_scan.h"
#include "ntfs/ntfs_scan.h"
#include "scan/services.h"

namespace tallowin {
namespace {

std::string drive_root(const DriveInfo& drive) {
    // toupper is undefined for a negative char, hence the cast to unsigned char first.
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)))) + ":\\";
}

void reset_results(Session& session) {
    session.FoundCount = 0;
    session.RemovedCount = 0;
    session.LastClickedRow = -1;
    session.ViewOrder.clear();
    session.FoundFiles.clear();
    session.FoundFiles.shrink_to_fit();
    session.SelectedBytes = 0;
}

}  // namespace

int scan_drive(Session& session) {
    const std::string& fs_name = session.current_drive().fs_name;
    if (fs_name == "FAT32" || fs_name == "FAT") return scan_fat(session) ? 1 : 0;
    if (fs_name == "NTFS") return scan_ntfs(session);
    return 0;
}

bool scan(Session& session) {
    const DriveInfo& drive = session.current_drive();
    out_text(session, text(session, 38) + drive_root(drive) + " ...");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (scan_drive(session) <= 0) {
        out_text(session, text(session, 41));
        return false;
    }
    // A stopped scan still returns true and counts as a scanned drive; only the log line differs.
    if (session.StopRequested)
        out_text(session, text(session, 39));
    else
        out_text(session, text(session, 40) + drive_root(session.current_drive()));
    return true;
}

void run_scan_command(Session& session) {
    session.StopRequested = false;
    session.host.set_progress_max(100);
    session.host.set_progress(0);
    show_file_counter(session, 0);
    reset_results(session);
    bool any_scanned = false;
    for (session.CurrentDrive = 0; session.CurrentDrive < static_cast<int32_t>(session.DriveList.size());
         ++session.CurrentDrive) {
        DriveInfo& drive = session.current_drive();
        // Runs for unchecked drives too, and also after a stop, when the loop goes on without
        // scanning.
        clear_folders(drive);
        if (drive.checked && !session.StopRequested && scan(session)) any_scanned = true;
    }
    if (session.FoundCount > 0) out_text(session, text(session, 34));
    show_file_counter(session, session.FoundCount);
    if (!session.DriveList.empty()) out_text(session, text(session, 35) + std::to_string(session.FoundCount));
    if (!any_scanned) out_text(session, text(session, 51), MessageKind::error);
}

}  // namespace tallowin
