/*
 * Runs the chosen cleaning steps on one mounted volume and checks after each that the volume was
 * left as it was found. A front end picks a line and options, then calls click, which resolves the
 * drive to its mount, asks for a refusal, and runs directory entries, cluster tips and free space
 * in that order. Each step is framed by two snapshots of the volume's root and free clusters, and
 * a difference counts as an error of the run. StopRequested in the session and `running_` tie a
 * second click to the run already under way.
 */
#include "commands/clean_command.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <regex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "clean/mount_table.h"
#include "clean/ntfs_volume_data.h"
#include "core/services.h"

namespace tallowin {
namespace {

// Callers append names straight to the result, so it must end in a slash; an empty path becomes
// "/".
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
    // strftime returns 0 when the text does not fit and leaves the buffer's contents undefined, so
    // the buffer is not used then.
    return std::strftime(text, sizeof text, "%x %X", &local) ? std::string(text) : std::string();
}

// The file systems the erasers handle, as the drive's boot sector or, for a
// volume the drive probe does not read, its mount names it.
enum class Cleanable { no, fat, ntfs, exfat, ext };

// The file system found by the drive probe decides first and the mount's type is only the
// fallback: a drive probed as `none` but mounted as "ext4" comes out as ext. Plain "fuseblk"
// matches nothing in the fallback, since that name alone does not tell which file system is behind
// it.
Cleanable cleanable(const CleanDrive& drive) {
    if (is_fat(drive.file_system)) return Cleanable::fat;
    if (drive.file_system == FileSystem::ntfs) return Cleanable::ntfs;
    // exfat-fuse mounts as plain "fuseblk": its volume is known by its boot sector.
    if (drive.file_system == FileSystem::exfat) return Cleanable::exfat;
    const std::string& type = drive.mount_type;
    if (type == "vfat" || type == "msdos" || type == "fuse.fusefat") return Cleanable::fat;
    if (type == "ntfs" || type == "ntfs3" || type == "fuse.ntfs-3g" || type == "fuseblk.ntfs-3g") return Cleanable::ntfs;
    if (type == "ext2" || type == "ext3" || type == "ext4") return Cleanable::ext;
    if (type == "exfat" || type == "fuse.exfat") return Cleanable::exfat;
    return Cleanable::no;
}

// Names the erasers give what they create in a volume's root.
bool cleaner_name(const std::string& name) {
    // The whole name must match: "TMPDIR000123" does, "TMPDIR123" does not. The ".fuse_hidden"
    // names are those libfuse gives to files deleted while still open. The pattern is built once,
    // on the first call.
    static const std::regex pattern(R"(TMPDIR[0-9]{6}|DELTEMP[0-9]{5}|[0-9]{12}|\.fuse_hidden.*)");
    return std::regex_match(name, pattern);
}

// A folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // check_step looks names up in this list by binary search, which needs it sorted.
    std::sort(names.begin(), names.end());
    return names;
}

void replace_placeholder(std::string& text, std::string_view mark, const std::string& value) {
    // Replaces the first occurrence only, and leaves a text without the mark as it is.
    if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
}

// A few clusters of the free count may go to the file system's own records
// (a folder's index that grew) and come back only later.
constexpr int64_t kFreeClustersSlack = 16;

}  // namespace

// The order matters: a missing mount is ruled out first because the later messages and checks rely
// on it, and the NTFS rule for directory entries comes last, once the file system is known to be
// handled. A result with no refusal set lets the caller go on.
CleanRefusal clean_refusal(const CleanDrive& drive, const CleanOptions& options, const std::string& named_as) {
    if (drive.root.empty())
        return {CleanRefusalKind::not_mounted, named_as + " is not mounted; mount it to clean it"};
    if (!drive.whole_volume)
        return {CleanRefusalKind::not_a_volume,
                named_as + " is a folder of a volume mounted elsewhere, not the root of a mounted volume"};
    const Cleanable kind = cleanable(drive);
    if (kind == Cleanable::no)
        return {CleanRefusalKind::unhandled_file_system,
                named_as + " is mounted at " + drive.root + " as " + (drive.mount_type.empty() ? "?" : drive.mount_type) +
                    "; the cleaning handles FAT, FAT32, NTFS, exFAT and ext4 volumes"};
    if (options.directory_entries && kind != Cleanable::ntfs)
        return {CleanRefusalKind::entries_not_ntfs,
                named_as + " holds no NTFS volume: directory entries are cleaned on NTFS only"};
    return {};
}

// The checks that only look at the drive's description come first, so the scratch file is written
// only on a volume that passed them and only when cluster tips were asked for.
CleanRefusal CleanController::refusal(const DriveInfo& drive, const CleanDrive& target, const CleanOptions& options,
                                      const std::string& named_as) {
    if (CleanRefusal refusal = clean_refusal(target, options, named_as)) return refusal;
    // A FUSE daemon is asked to show that it keeps a file's bytes when its
    // tip is filled and cut back, on a scratch file, before any live file is
    // touched (fusefat does not).
    if (options.cluster_tips) {
        const int fd = ::open(target.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool fuse = fd >= 0 && on_fuse(fd);
        if (fd >= 0) ::close(fd);
        // The result has three states: empty when the check could not be made, false when it
        // showed misplaced writes, and true otherwise. A mount not seen as FUSE counts as true
        // without a check, so the two tests below must stay in this order, emptiness before value.
        const auto safe = fuse ? tip_writes_are_safe(context_, target.root, tip_cluster(drive, target).first) : true;
        if (!safe)
            return {CleanRefusalKind::unchecked_driver,
                    named_as + " is mounted at " + target.root + " (" + target.mount_type +
                        ") through a FUSE driver that could not be checked to write a file's last cluster safely (a "
                        "scratch file of 1 MiB could not be written and cut back): its cluster tips are not cleaned"};
        if (!*safe)
            return {CleanRefusalKind::unsafe_driver,
                    named_as + " is mounted at " + target.root + " (" + target.mount_type +
                        ") through a driver that writes inside a file's last cluster in the wrong place, as a check on a "
                        "scratch file showed: its cluster tips cannot be cleaned without damaging live files (clean its "
                        "free space alone, or mount it with another driver)"};
    }
    return {};
}

// Returns the cluster size and the used bytes, from the drive probe's figures unless it found no
// file system; if statvfs then fails, the probe's figures stand.
std::pair<int32_t, int64_t> CleanController::tip_cluster(const DriveInfo& drive, const CleanDrive& target) const {
    int32_t cluster = drive.cluster_size;
    int64_t used = drive.total_bytes - drive.free_bytes;
    struct statvfs info {};
    // A file system the drive probe does not know is asked through its mount.
    if (drive.file_system == FileSystem::none && ::statvfs(target.root.c_str(), &info) == 0) {
        cluster = static_cast<int32_t>(info.f_bsize);
        // The block counts are in units of `f_frsize`, not `f_bsize`: 1000 blocks with 400 free
        // and a fragment size of 4096 give 600 * 4096 = 2457600 used bytes.
        used = static_cast<int64_t>(info.f_blocks - info.f_bfree) * static_cast<int64_t>(info.f_frsize);
    }
    return {cluster, used};
}

CleanController::CleanController(Session& session, Host& dialog)
    : session_(session), dialog_(dialog), context_(session, dialog) {}

void CleanController::log(Text id) { dialog_.out_text(text(session_, id), MessageKind::custom, false); }

// Puts the line and the options back to nothing chosen; mounts given through set_mount are kept.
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

// A second call for the same letter replaces the first mount.
void CleanController::set_mount(char letter, MountEntry mount) {
    mounts_[static_cast<char>(std::tolower(static_cast<unsigned char>(letter)))] = std::move(mount);
}

// Joins what the probe knows of the drive with where it is mounted. With no mount found, `root` is
// left unset, which clean_refusal reports as not mounted.
CleanDrive CleanController::clean_drive(const DriveInfo& drive) const {
    CleanDrive target;
    target.file_system = drive.file_system;
    target.size_bytes = drive.total_bytes;
    const VolumeSource* source = session_.platform.source(drive.letter);
    // A source held in memory has no path to look up in the mount table, so its letter and path
    // are not filled in.
    if (source && !source->memory) {
        target.letter = drive.letter;
        target.source = source->path;
    }
    std::optional<MountEntry> mount;
    // A mount given through set_mount wins over the system's mount table, and its mount point
    // stands in as the source when the drive has none.
    if (const auto given = mounts_.find(drive.letter); given != mounts_.end()) {
        mount = given->second;
        if (target.source.empty()) target.source = mount->mount_point;
    } else if (!target.source.empty()) {
        mount = find_mount_of_source(target.source, read_mount_table());
    }
    if (mount) {
        target.root = with_slash(mount->mount_point);
        target.mount_source = mount->source;
        target.mount_type = mount->fs_type;
        // A bind mount of a folder has another root than "/" here, and clean_refusal turns it
        // away.
        target.whole_volume = mount->root == "/";
    }
    return target;
}

// `errors_` is only ever set here, so one failed step marks the whole run. A failure is also
// reported ahead of an interruption when both happened.
void CleanController::log_result(bool result) {
    if (!result) errors_ = true;
    log(!result ? Text::finished_with_errors : session_.StopRequested ? Text::process_interrupted : Text::clean_ok);
}

// Takes the snapshot that check_step compares, once before a step and once after it. A figure that
// cannot be had keeps its StepWatch default, and check_step leaves negative figures out of its
// comparison.
CleanController::StepWatch CleanController::watch(const CleanDrive& target) {
    settle(target.root);
    StepWatch watch;
    watch.root_names = folder_names(target.root);
    VolumeSpace space;
    int error = 0;
    if (query_volume_space(target.root, space, error) && space.cluster_bytes > 0) {
        watch.free_clusters = space.free_bytes / space.cluster_bytes;
        watch.cluster_bytes = space.cluster_bytes;
    }
    if (target.letter != 0 && cleanable(target) == Cleanable::ntfs)
        if (const auto data = query_ntfs_volume_data(session_, target.letter, target.root))
            watch.mft_bytes = data->mft_allocated_bytes;
    return watch;
}

// Reports every leftover and a loss of free space before returning, rather than stopping at the
// first finding.
bool CleanController::check_step(const CleanDrive& target, const StepWatch& before) {
    const StepWatch after = watch(target);
    bool ok = true;
    // The cleaner's own files and folders are gone, whatever ended the step.
    for (const auto& name : after.root_names) {
        // A matching name that was there before the step is passed over, so leftovers of an
        // earlier run are not blamed on this one.
        if (!cleaner_name(name) || std::binary_search(before.root_names.begin(), before.root_names.end(), name)) continue;
        dialog_.out_text(window_text(session_.LanguageBase, WindowText::clean_left_behind) + target.root + name,
                         MessageKind::custom, false);
        ok = false;
    }
    // And so is the space they held. The MFT keeps what it grew by.
    if (before.free_clusters >= 0 && after.free_clusters >= 0 && after.cluster_bytes == before.cluster_bytes) {
        int64_t allowed = kFreeClustersSlack;
        // MFT growth is rounded up to whole clusters: 10000 bytes at 4096 per cluster add 3, so 19
        // clusters may be missing in all. From 5000 free before, 4981 after still passes and 4980
        // is reported.
        if (before.mft_bytes >= 0 && after.mft_bytes > before.mft_bytes)
            allowed += (after.mft_bytes - before.mft_bytes + after.cluster_bytes - 1) / after.cluster_bytes;
        if (after.free_clusters + allowed < before.free_clusters) {
            std::string line = window_text(session_.LanguageBase, WindowText::clean_free_space_not_back);
            replace_placeholder(line, "%1", std::to_string(before.free_clusters));
            replace_placeholder(line, "%2", std::to_string(after.free_clusters));
            dialog_.out_text(line, MessageKind::custom, false);
            ok = false;
        }
    }
    return ok;
}

// Starts a run, or stops the one under way: a click that arrives while an eraser is working finds
// `running_` set, raises StopRequested and returns an outcome that is not started. Without a drive
// or an option it only logs why.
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
    if (const CleanRefusal refusal = this->refusal(drive, target, options, target.source.empty() ? "?" : target.source)) {
        outcome.refused = true;
        outcome.errors = true;
        // Several kinds have a text in the session's language; those without one fall to the
        // default, which prints the refusal's own line.
        switch (refusal.kind) {
            case CleanRefusalKind::entries_not_ntfs: log(Text::not_ntfs_drive); break;
            case CleanRefusalKind::unhandled_file_system: {
                std::string line = window_text(session_.LanguageBase, WindowText::clean_unhandled_volume);
                replace_placeholder(line, "%1", target.root);
                replace_placeholder(line, "%2", target.mount_type);
                dialog_.out_text(line, MessageKind::custom, false);
                break;
            }
            case CleanRefusalKind::not_mounted: check_mounted(context_, target); break;
            case CleanRefusalKind::unsafe_driver:
            case CleanRefusalKind::unchecked_driver: {
                std::string line = window_text(session_.LanguageBase, refusal.kind == CleanRefusalKind::unsafe_driver
                                                                          ? WindowText::clean_unsafe_driver
                                                                          : WindowText::clean_driver_unchecked);
                replace_placeholder(line, "%1", target.root + " (" + target.mount_type + ")");
                dialog_.out_text(line, MessageKind::custom, false);
                break;
            }
            default: dialog_.out_text(" " + refusal.line, MessageKind::custom, false); break;
        }
        return outcome;
    }
    outcome.started = true;
    errors_ = false;
    // Set before the first eraser, so that a click during the run is taken as a stop and not as a
    // second start.
    running_ = true;
    dialog_.disable_all();

    // Each step: its line, the eraser, then its own check that nothing of
    // the cleaner's is left and the free space came back.
    const auto step = [&](Text line, auto&& erase) {
        log(line);
        const StepWatch before = watch(target);
        // Cleared for each step, so a failure noted by one eraser does not carry over to the next.
        context_.failed = false;
        const bool result = erase();
        // Runs even when the eraser failed or was stopped, since that is when its files are
        // likeliest to be left behind.
        const bool checked = check_step(target, before);
        log_result(result && checked);
    };
    if (options.directory_entries)
        step(Text::erase_directory_entries_line, [&] { return erase_directory_entries(context_, target); });
    // A stop raised during an earlier step skips this one and the next; the step that was running
    // still gets its check and its closing line.
    if (options.cluster_tips && !session_.StopRequested) {
        const std::pair<int32_t, int64_t> tips = tip_cluster(drive, target);  // cluster size, used bytes
        step(Text::erase_cluster_tips_line,
             [&] { return erase_cluster_tips(context_, target, tips.first, tips.second); });
    }
    if (options.free_space && !session_.StopRequested)
        step(Text::erase_free_space_line, [&] { return erase_free_space(context_, target); });

    outcome.errors = errors_;
    // Must be read before StopRequested is cleared below, or an interrupted run would look like a
    // finished one.
    outcome.interrupted = session_.StopRequested;
    dialog_.enable_all(false);
    running_ = false;
    session_.StopRequested = false;
    return outcome;
}

}  // namespace tallowin
