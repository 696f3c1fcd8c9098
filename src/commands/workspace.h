#pragma once
// What a window keeps beside its Session for the long commands: the views
// they rebuild, the undelete's keep-structure switch, and which command is
// running, so that a second start while one runs only asks it to stop.
#include <string>
#include <vector>

#include "commands/batch.h"
#include "core/session.h"
#include "views/view_state.h"

namespace tallowin {

enum class RunningCommand { none, scan, undelete, wipe };

struct Workspace {
    explicit Workspace(Session& session_) : session(session_) {}
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    Session& session;
    ViewState views;
    // "Keep folder structure", read for every file an undelete recovers.
    bool keep_structure = false;
    // Findings already recovered whole into the target (a file of the same
    // name and size where this one would go) are skipped, not copied again.
    bool skip_existing = false;
    // Said after the wipe question when not empty: what the front end knows
    // the user should weigh (checked findings the list does not show).
    std::string question_note;
    RunningCommand running = RunningCommand::none;
    // The checked drives the last scan could not read (a drive error): a
    // front end's exit status says the scan was not whole.
    int32_t unscanned_drives = 0;
    // What became of each file the last undelete or wipe reached, in order.
    std::vector<BatchResult> results;

    // An undelete or a wipe starts, after the window took its state: Stop
    // is cleared, the progress bar empties, the last run's results go.
    void begin_batch(RunningCommand command) {
        session.StopRequested = false;
        session.host.set_progress(0);
        running = command;
        results.clear();
    }
};

}  // namespace tallowin
