#include "commands/scan_command.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/deep_scan.h"
#include "commands/partitions.h"
#include "exfat/exfat_scan.h"
#include "fat/fat_scan.h"
#include "lang/window_text.h"
#include "ntfs/ntfs_scan.h"
#include "core/english_details.h"
#include "core/services.h"
#include "lang/window_text.h"
#include "views/folder_filter.h"
#include "views/folder_tree.h"
#include "views/result_sort.h"
#include "views/total_size_label.h"
#include "views/type_catalogue.h"

namespace tallowin {
namespace {

std::string drive_root(const DriveInfo& drive) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)))) + ":\\";
}

// The window's state while a scan runs; the window's own controls are the
// host's part.
void disable_all(Workspace& workspace) {
    Session& session = workspace.session;
    session.host.disable_all();
    session.StopRequested = false;
    session.host.set_progress(0);
    show_file_counter(session, 0);
    reset_folder_tree(session, workspace.views.folder_tree);
    session.host.clear_folder_tree();
    workspace.running = RunningCommand::scan;
}

void enable_all(Workspace& workspace, bool any_scanned) {
    Session& session = workspace.session;
    session.host.enable_all(session.FoundCount > 0);
    if (session.FoundCount > 0) {
        out_text(session, text(session, Text::building_list));
        set_folder_filter(session, workspace.views, kAllFindings);
    }
    show_file_counter(session, session.FoundCount);
    // A run that read no drive has no total to give: "No drives to scan" follows.
    if (any_scanned) out_text(session, text(session, Text::recoverable_files_total) + std::to_string(session.FoundCount));
    workspace.running = RunningCommand::none;
}

void reset_results(Session& session) {
    session.FoundCount = 0;
    session.RemovedCount = 0;
    session.LastClickedRow = -1;
    session.ViewOrder.clear();
    session.FoundFiles.clear();
    session.FoundFiles.shrink_to_fit();
    session.SelectedBytes = 0;
    session.host.hide_total_size();
}

void replace_all(std::string& text, std::string_view mark, const std::string& value) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}

// What lies where no volume the engines know was found: another file
// system, a partition table of other volumes, or nothing known; and for a
// disk without a table, where its volume may start.
std::vector<std::string> missing_volume_lines(Session& session, const VolumeSource& source) {
    const int32_t base = session.LanguageBase;
    const MissingVolume missing = look_for_missing_volume(source.path, source.offset);
    std::vector<std::string> lines;
    std::string line;
    if (!missing.partitions.empty()) {
        std::string list;
        for (const ForeignPartition& partition : missing.partitions) {
            std::string content = partition.file_system;
            if (content.empty()) {
                content = window_text(base, WindowText::unknown_partition_content);
                replace_all(content, "%1", partition.type);
            }
            list += (list.empty() ? "" : ", ") + std::to_string(partition.number) + ": " + content;
        }
        line = window_text(base, WindowText::partitions_hold_no_volume);
        replace_all(line, "%2", list);
    } else if (!missing.file_system.empty()) {
        line = window_text(base, WindowText::other_volume_at_offset);
        replace_all(line, "%3", missing.file_system);
    } else {
        line = window_text(base, WindowText::no_volume_at_offset);
    }
    replace_all(line, "%2", std::to_string(source.offset));
    replace_all(line, "%1", source.path);
    lines.push_back(std::move(line));
    if (source.offset == 0 && missing.partitions.empty() && missing.file_system.empty()) {
        if (missing.volume_further > 0) {
            line = window_text(base, WindowText::volume_further_in);
            replace_all(line, "%1", std::to_string(missing.volume_further));
        } else {
            line = window_text(base, WindowText::table_gone_hint);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Why the current drive could not be scanned, in the words the command line
// uses for a source: it cannot be opened (with the system's reason), or it
// holds no volume the engines know (and what it holds instead). Empty when
// the engine has said why.
std::vector<std::string> drive_error_reason(Session& session) {
    const DriveInfo& drive = session.current_drive();
    const VolumeSource* source = session.platform.source(drive.letter);
    if (!source || source->path.empty()) return {};
    if (!session.platform.open_volume(drive.letter, false)) {
        if (!session.platform.last_error_text().empty()) return {" " + source->path + ": " + session.platform.last_error_text()};
        return {" " + source->path + ": cannot be opened: " + std::strerror(session.platform.last_error())};
    }
    if (drive.file_system != FileSystem::none) return {};
    std::vector<std::string> lines = missing_volume_lines(session, *source);
    // Content may still lie there without a volume to name it.
    if (!session.deep_scan.enabled || !session.deep_scan.carve)
        lines.push_back(window_text(session.LanguageBase, WindowText::carve_hint));
    return lines;
}

// A deep scan that carves goes on where a source holds no volume the
// engines know, as long as the source itself can be read.
bool carves_whole_source(Session& session) {
    const DriveInfo& drive = session.current_drive();
    if (drive.file_system != FileSystem::none || !session.deep_scan.enabled || !session.deep_scan.carve ||
        session.StopRequested)
        return false;
    return session.platform.open_volume(drive.letter, false) != nullptr && session.platform.source_bytes(drive.letter) > 0;
}

// One checked drive: its node in the folder tree, its scan, and its branch
// of folders when the scan found any.
bool scan_checked_drive(Workspace& workspace) {
    Session& session = workspace.session;
    TreeModel& tree = workspace.views.folder_tree;
    DriveInfo& drive = session.current_drive();
    const int32_t drive_node = add_drive_node(tree, drive, session.CurrentDrive);
    session.host.add_drive_node(drive.letter);
    if (!scan(session)) return false;
    if (drive.folder_count > 0) {
        sort_folders(drive);
        build_folder_tree(tree, drive_node, drive, kRootFolderId, kRootFolderId, 0);
        session.host.set_folder_tree();
    }
    return true;
}

// Numbers the named findings in the order the scan found them, before any
// sort reorders them.
void number_findings(Session& session) {
    int32_t next = 0;
    const int32_t count = std::min<int32_t>(session.FoundCount, static_cast<int32_t>(session.FoundFiles.size()));
    for (int32_t i = 0; i < count; ++i) {
        FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        file.list_number = file.name.empty() ? -1 : next++;
    }
}

}  // namespace

int scan_drive(Session& session) {
    const FileSystem file_system = session.current_drive().file_system;
    if (is_fat(file_system)) return scan_fat(session) ? 1 : 0;
    if (file_system == FileSystem::ntfs) return scan_ntfs(session);
    if (file_system == FileSystem::exfat) return scan_exfat(session) ? 1 : 0;
    return 0;
}

// A source that failed reads with I/O errors is said to be failing once per
// drive, with the count, and the advice every rescue starts with: image it
// first, then scan the image, so the dying disk is read as little as can be.
static void report_read_errors(Session& session, char letter) {
    const int64_t failed = session.platform.read_errors(letter);
    if (failed <= 0) return;
    std::string line = window_text(session.LanguageBase, WindowText::scan_read_errors);
    if (const auto mark = line.find("%1"); mark != std::string::npos) line.replace(mark, 2, std::to_string(failed));
    out_text(session, line, MessageKind::error);
}

bool scan(Session& session) {
    const DriveInfo& drive = session.current_drive();
    session.platform.clear_read_errors(drive.letter);
    out_text(session, text(session, Text::scan_prefix) + drive_root(drive) + " ...");
    // A source cut short is scanned for what it holds, but never passes for
    // a whole volume: the error line makes the run end as incomplete.
    if (drive.volume_bytes > drive.total_bytes)
        out_text(session, english::source_cut_short(drive.total_bytes, drive.volume_bytes), MessageKind::error);
    if (drive.boot_copy_sector >= 0) {
        std::string line = window_text(session.LanguageBase, WindowText::boot_copy_used);
        replace_all(line, "%1", std::to_string(drive.boot_copy_sector));
        out_text(session, line);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool scanned = scan_drive(session) > 0;
    if (scanned && session.deep_scan.enabled && !session.StopRequested) deep_scan_drive(session);
    if (!scanned && carves_whole_source(session)) {
        // No volume to read, but the content may still be there: a deep scan
        // carves the whole source. The reason stays in the log, as a note.
        for (const std::string& reason : drive_error_reason(session)) out_text(session, reason);
        deep_scan_drive(session);
        scanned = true;
    }
    report_read_errors(session, drive.letter);
    if (!scanned) {
        out_text(session, text(session, Text::drive_error));
        for (const std::string& reason : drive_error_reason(session)) out_text(session, reason);
        return false;
    }
    if (session.StopRequested)
        out_text(session, text(session, Text::process_interrupted));
    else
        out_text(session, text(session, Text::end_scan_prefix) + drive_root(session.current_drive()));
    return true;
}

void run_scan_command(Workspace& workspace) {
    Session& session = workspace.session;
    if (workspace.running != RunningCommand::none) {
        session.StopRequested = true;
        return;
    }
    disable_all(workspace);
    reset_results(session);
    bool any_scanned = false;
    workspace.unscanned_drives = 0;
    for (session.CurrentDrive = 0; session.CurrentDrive < static_cast<int32_t>(session.DriveList.size());
         ++session.CurrentDrive) {
        DriveInfo& drive = session.current_drive();
        clear_folders(drive);
        if (!drive.checked || session.StopRequested) continue;
        if (scan_checked_drive(workspace))
            any_scanned = true;
        else
            ++workspace.unscanned_drives;
    }
    enable_all(workspace, any_scanned);

    if (!any_scanned) {
        out_text(session, text(session, Text::no_drives_to_scan), MessageKind::error);
        return;
    }
    number_findings(session);
    if (session.FoundCount > 0) {
        assign_types(session, workspace.views.types, workspace.views.types_tree);
        session.host.set_types_tree();
    }
    finish_folder_tree(workspace.views.folder_tree);
    session.host.set_folder_tree();
}

void run_scan_command(Session& session) {
    Workspace workspace(session);
    run_scan_command(workspace);
}

}  // namespace tallowin
