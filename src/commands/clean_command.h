#pragma once
// The Clean Disk dialog without its widgets: the drive lines, which options
// a drive allows, the checks before a run and the fixed order of the steps
// with their log lines. The command line and the window both drive it.
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "clean/erasers.h"
#include "clean/mount_table.h"
#include "core/session.h"

namespace tallowin {

struct CleanOptions {
    bool directory_entries = false;  // NTFS only
    bool cluster_tips = false;
    bool free_space = false;
    bool any() const { return directory_entries || cluster_tips || free_space; }
};

// Why a drive cannot be cleaned with the options chosen, found before
// anything is asked or written.
enum class CleanRefusalKind {
    none,
    not_mounted,            // the erasers work through a mounted file system
    not_a_volume,           // a folder inside a volume, not the root of one
    unhandled_file_system,  // tmpfs and the like
    entries_not_ntfs,       // "Directory Entries" on another file system
    unsafe_driver,          // cluster tips through a driver that misplaces writes in a file's last cluster
    unchecked_driver,       // cluster tips through a FUSE driver that could not be checked
};
struct CleanRefusal {
    CleanRefusalKind kind = CleanRefusalKind::none;
    std::string line;  // one line naming what was found, for the command line
    explicit operator bool() const { return kind != CleanRefusalKind::none; }
};
CleanRefusal clean_refusal(const CleanDrive& drive, const CleanOptions& options, const std::string& named_as);

// How a run ended.
struct CleanOutcome {
    bool started = false;      // a drive and an option were chosen
    bool errors = false;       // a step ended with " Operation have been finished with errors"
    bool refused = false;      // the drive cannot be cleaned so (its line is logged); nothing ran
    bool interrupted = false;  // Stop ended a step
};

class CleanController {
public:
    // `dialog` is the host of the dialog's own log, progress bar and states
    // (disable_all on Running, enable_all on Idle).
    CleanController(Session& session, Host& dialog);

    // The dialog became active: its log cleared and the first line written,
    // "[Select drive]" chosen, the options unticked.
    void activate();

    // "[Select drive]", then one line per drive: "C:\  NTFS".
    std::vector<std::string> drive_lines() const;
    int chosen_line() const { return line_; }
    // A drive line was chosen: the "Directory Entries" option is allowed on
    // NTFS only, and unticked elsewhere. "[Select drive]" changes nothing.
    void choose_line(int line);
    bool directory_entries_enabled() const { return entries_enabled_; }

    CleanOptions& options() { return options_; }
    bool running() const { return running_; }

    // The Start/Stop button: starts a run on the chosen line with the ticked
    // options, or asks the running one to stop.
    CleanOutcome click();
    // The Stop button.
    void stop() { session_.StopRequested = true; }

    // Where a drive is cleaned when its source is not what the mount table
    // names (a mount point given by the user).
    void set_mount(char letter, MountEntry mount);
    // The drive as the erasers see it: its mount point, found now.
    CleanDrive clean_drive(const DriveInfo& drive) const;
    // Why the drive cannot be cleaned so: `clean_refusal`, then, for cluster
    // tips through a FUSE daemon, a check on a scratch file that the daemon
    // keeps a file's bytes when its tip is filled. Nothing of the user's is
    // touched.
    CleanRefusal refusal(const DriveInfo& drive, const CleanDrive& target, const CleanOptions& options,
                         const std::string& named_as);

    CleanContext& context() { return context_; }

private:
    void log(Text id);
    void log_result(bool result);
    // What a step is checked against when it ends: the cleaner's own names
    // left in the root, and the free space.
    struct StepWatch {
        std::vector<std::string> root_names;
        int64_t free_clusters = -1;
        int64_t cluster_bytes = 0;
        int64_t mft_bytes = -1;  // NTFS: the clusters the MFT holds, in bytes
    };
    StepWatch watch(const CleanDrive& target);
    // The cluster size and used bytes the tip pass works with.
    std::pair<int32_t, int64_t> tip_cluster(const DriveInfo& drive, const CleanDrive& target) const;
    bool check_step(const CleanDrive& target, const StepWatch& before);

    Session& session_;
    Host& dialog_;
    CleanContext context_;
    int line_ = 0;
    bool entries_enabled_ = true;
    CleanOptions options_;
    bool running_ = false;
    bool errors_ = false;
    std::map<char, MountEntry> mounts_;
};

}  // namespace tallowin
