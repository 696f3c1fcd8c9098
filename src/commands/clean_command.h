#pragma once
// The Clean Disk dialog without its widgets: the drive lines, which options
// a drive allows, the checks before a run and the fixed order of the steps
// with their log lines. The command line and the window both drive it.
#include <map>
#include <string>
#include <vector>

#include "clean/erasers.h"
#include "core/session.h"

namespace tallowin {

struct CleanOptions {
    bool directory_entries = false;  // NTFS only
    bool cluster_tips = false;
    bool free_space = false;
    bool any() const { return directory_entries || cluster_tips || free_space; }
};

// How a run ended.
struct CleanOutcome {
    bool started = false;      // a drive and an option were chosen
    bool errors = false;       // a step ended with " Operation have been finished with errors"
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
    void set_mount_point(char letter, std::string mount_point, std::string mount_source);
    // The drive as the erasers see it: its mount point, found now.
    CleanDrive clean_drive(const DriveInfo& drive) const;

    CleanContext& context() { return context_; }

private:
    void log(Text id);
    void log_result(bool result);

    Session& session_;
    Host& dialog_;
    CleanContext context_;
    int line_ = 0;
    bool entries_enabled_ = true;
    CleanOptions options_;
    bool running_ = false;
    bool errors_ = false;
    struct Mount {
        std::string point;
        std::string source;
    };
    std::map<char, Mount> mount_points_;
};

}  // namespace tallowin
