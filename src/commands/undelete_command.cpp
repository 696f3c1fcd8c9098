#include "commands/undelete_command.h"

#include "core/services.h"
#include "views/total_size_label.h"

namespace tallowin {
namespace {

void disable_all_u(Workspace& workspace) {
    workspace.session.host.disable_all_u();
    workspace.begin_batch(RunningCommand::undelete);
}

void enable_all_u(Workspace& workspace) {
    workspace.session.host.enable_all_u();
    workspace.running = RunningCommand::none;
}

void undelete_batch(Workspace& workspace, const UndeleteStep& undelete) {
    Session& session = workspace.session;
    session.host.set_progress_max(100);
    session.host.set_progress(0);
    out_text(session, text(session, Text::start_undelete_line));
    for (const int32_t index : session.BatchList) {
        if (session.StopRequested) break;
        FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        session.CurrentDrive = file.drive_index;
        workspace.results.push_back({index, undelete(session, file, workspace.keep_structure)});
        // Whatever became of the file, it has had its turn.
        file.checked = false;
        session.SelectedBytes -= file.size;
    }
    out_text(session, text(session, session.StopRequested ? Text::undelete_interrupted : Text::end_undelete));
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
    collect_batch(session, BatchMeasure::bytes);
    if (session.BatchTotal <= 0)
        out_text(session, text(session, Text::no_files_to_undelete), MessageKind::error, true);
    else
        undelete_batch(workspace, undelete);
    update_total_size_label(session);
    session.host.refresh_list();
    enable_all_u(workspace);
}

}  // namespace tallowin
