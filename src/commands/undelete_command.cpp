#include "commands/undelete_command.h"

#include "core/services.h"
#include "views/total_size_label.h"

namespace tallowin {
namespace {

void disable_all_u(Workspace& workspace) {
    Session& session = workspace.session;
    session.host.disable_all_u();
    session.StopRequested = false;
    session.host.set_progress(0);
    workspace.running = RunningCommand::undelete;
}

void enable_all_u(Workspace& workspace) {
    workspace.session.host.enable_all_u();
    workspace.running = RunningCommand::none;
}

// The checked findings and their total size.
void collect_batch(Session& session) {
    session.BatchList.clear();
    session.BatchTotal = 0;
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        if (!file.checked) continue;
        session.BatchTotal += file.size;
        session.BatchList.push_back(i);
    }
    session.BatchDone = 0;
    session.BatchFailures = 0;
}

void undelete_batch(Workspace& workspace, const UndeleteStep& undelete) {
    Session& session = workspace.session;
    session.host.set_progress_max(100);
    session.host.set_progress(0);
    out_text(session, text(session, 52));
    for (const int32_t index : session.BatchList) {
        if (session.StopRequested) break;
        FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        session.CurrentDrive = file.drive_index;
        undelete(session, file, workspace.keep_structure);
        // Whatever became of the file, it has had its turn.
        file.checked = false;
        session.SelectedBytes -= file.size;
    }
    out_text(session, text(session, session.StopRequested ? 53 : 54));
    session.host.set_progress(100);
}

}  // namespace

void run_undelete_command(Workspace& workspace, const UndeleteStep& undelete) {
    Session& session = workspace.session;
    if (workspace.running != RunningCommand::none) {
        session.StopRequested = true;
        return;
    }
    disable_all_u(workspace);
    collect_batch(session);
    if (session.BatchTotal <= 0)
        out_text(session, text(session, 55), MessageKind::error, true);
    else
        undelete_batch(workspace, undelete);
    update_total_size_label(session);
    session.host.refresh_list();
    enable_all_u(workspace);
}

}  // namespace tallowin
