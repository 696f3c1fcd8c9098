#pragma once
// What a window keeps beside its Session for the long commands: the views
// they rebuild, the undelete's keep-structure switch, and which command is
// running, so that a second start while one runs only asks it to stop.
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
    RunningCommand running = RunningCommand::none;
};

}  // namespace tallowin
