#include "commands/clean_command.h"

#include <cctype>
#include <ctime>

#include <sys/statvfs.h>

#include "clean/mount_table.h"
#include "core/services.h"

namespace tallowin {
namespace {

std::string with_slash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The local date and time in the locale's short-date and long-time forms.
std::string now_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[96];
    return std::strftime(text, sizeof text, "%x %X", &local) ? std::string(text) : std::string();
}

}  // namespace

CleanController::CleanController(Session& session, Host& dialog)
    : session_(session), dialog_(dialog), context_(session, dialog) {}

void CleanController::log(Text id) { dialog_.out_text(text(session_, id), MessageKind::custom, false); }

void CleanController::activate() {
    dialog_.out_text(text(session_, Text::clean_module_loaded_at) + now_text(), MessageKind::custom, false);
    line_ = 0;
    options_ = {};
}

std::vector<std::string> CleanController::drive_lines() const {
    std::vector<std::string> lines{text(session_, Text::select_drive_prompt)};
    for (const auto& drive : session_.DriveList)
        lines.push_back(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)))) +
                        ":\\  " + std::string(drive.fs_name()));
    return lines;
}

void CleanController::choose_line(int line) {
    if (line < 0 || line > static_cast<int>(session_.DriveList.size())) return;
    line_ = line;
    if (line == 0) return;
    entries_enabled_ = session_.DriveList[static_cast<std::size_t>(line - 1)].file_system == FileSystem::ntfs;
    if (!entries_enabled_) options_.directory_entries = false;
}

void CleanController::set_mount_point(char letter, std::string mount_point, std::string mount_source) {
    mount_points_[static_cast<char>(std::tolower(static_cast<unsigned char>(letter)))] = {std::move(mount_point),
                                                                                           std::move(mount_source)};
}

CleanDrive CleanController::clean_drive(const DriveInfo& drive) const {
    CleanDrive target;
    target.file_system = drive.file_system;
    target.size_bytes = drive.total_bytes;
    const VolumeSource* source = session_.platform.source(drive.letter);
    if (source && !source->memory) {
        target.letter = drive.letter;
        target.source = source->path;
    }
    if (const auto given = mount_points_.find(drive.letter); given != mount_points_.end()) {
        target.root = with_slash(given->second.point);
        target.mount_source = given->second.source;
        if (target.source.empty()) target.source = given->second.point;
    } else if (!target.source.empty()) {
        if (const auto mount = find_mount_of_source(target.source, read_mount_table())) {
            target.root = with_slash(mount->mount_point);
            target.mount_source = mount->source;
        }
    }
    return target;
}

void CleanController::log_result(bool result) {
    if (!result) errors_ = true;
    log(!result ? Text::finished_with_errors : session_.StopRequested ? Text::process_interrupted : Text::clean_ok);
}

CleanOutcome CleanController::click() {
    session_.StopRequested = false;
    CleanOutcome outcome;
    if (running_) {
        session_.StopRequested = true;
        return outcome;
    }
    if (line_ <= 0 || line_ > static_cast<int>(session_.DriveList.size())) {
        log(Text::no_drive_to_clean);
        return outcome;
    }
    if (!options_.any()) {
        log(Text::no_action_selected);
        return outcome;
    }
    // The drive and the options are fixed for the whole run.
    const DriveInfo drive = session_.DriveList[static_cast<std::size_t>(line_ - 1)];
    const CleanOptions options = options_;
    const CleanDrive target = clean_drive(drive);
    outcome.started = true;
    errors_ = false;
    running_ = true;
    dialog_.disable_all();

    if (options.directory_entries) {
        log(Text::erase_directory_entries_line);
        log_result(erase_directory_entries(context_, target));
    }
    if (options.cluster_tips && !session_.StopRequested) {
        log(Text::erase_cluster_tips_line);
        int32_t cluster = drive.cluster_size;
        int64_t used = drive.total_bytes - drive.free_bytes;
        struct statvfs info {};
        // A file system the drive probe does not know is asked through its mount.
        if (drive.file_system == FileSystem::none && !target.root.empty() && ::statvfs(target.root.c_str(), &info) == 0) {
            cluster = static_cast<int32_t>(info.f_bsize);
            used = static_cast<int64_t>(info.f_blocks - info.f_bfree) * static_cast<int64_t>(info.f_frsize);
        }
        log_result(erase_cluster_tips(context_, target, cluster, used));
    }
    if (options.free_space && !session_.StopRequested) {
        log(Text::erase_free_space_line);
        log_result(erase_free_space(context_, target));
    }

    outcome.errors = errors_;
    outcome.interrupted = session_.StopRequested;
    dialog_.enable_all(false);
    running_ = false;
    session_.StopRequested = false;
    return outcome;
}

}  // namespace tallowin
