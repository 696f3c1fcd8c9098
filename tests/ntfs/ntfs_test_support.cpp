/*
 * Runs scans and record reads for the tests and hands the results back as separate vectors.
 */
#include "ntfs_test_support.h"

#include "commands/scan_command.h"
#include "core/services.h"

namespace tallowin::testing {

std::vector<FileInfo> NtfsDrive::scan() {
    // Clears what an earlier scan left, so a repeated call on the same drive starts from zero
    // findings.
    session.CurrentDrive = 0;
    session.FoundCount = 0;
    session.FoundFiles.clear();
    clear_folders(session.current_drive());
    scan_drive(session);
    // FoundCount, not the vector's size, says how many entries are findings.
    return {session.FoundFiles.begin(), session.FoundFiles.begin() + session.FoundCount};
}

std::vector<FolderInfo> NtfsDrive::folders() const {
    const DriveInfo& drive = session.DriveList.front();
    return {drive.folders.begin(), drive.folders.begin() + drive.folder_count};
}

ByteVector OpenVolume::record(int32_t number, RecordLocation* where) {
    ByteVector bytes(static_cast<std::size_t>(volume.RecordSize));
    RecordLocation location;
    // On failure `where` keeps its old value.
    if (!volume.ReadFileRecord(number, bytes, location)) return {};
    if (where) *where = location;
    return bytes;
}

ByteVector bytes_of(std::string_view text) {
    ByteVector bytes(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<std::byte>(text[i]);
    return bytes;
}

}  // namespace tallowin::testing
