#include "commands/wipe_command.h"

#include "core/services.h"
#include "views/folder_filter.h"
#include "views/total_size_label.h"
#include "views/type_catalogue.h"

namespace tallowin {
namespace {

void disable_all_w(Workspace& workspace) {
    Session& session = workspace.session;
    session.host.disable_all_w();
    session.StopRequested = false;
    session.host.set_progress(0);
    workspace.running = RunningCommand::wipe;
}

void enable_all_w(Workspace& workspace) {
    workspace.session.host.enable_all_w();
    workspace.running = RunningCommand::none;
}

// The checked findings; the total counts files.
void collect_batch(Session& session) {
    session.BatchList.clear();
    session.BatchTotal = 0;
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        if (!session.FoundFiles[static_cast<std::size_t>(i)].checked) continue;
        session.BatchTotal += 1;
        session.BatchList.push_back(i);
    }
    session.BatchDone = 0;
    session.BatchFailures = 0;
}

// A wiped finding leaves every view, the file counter and its type's count.
// One the engine could not wipe whole stays listed, unchecked, so that the
// results do not claim it is gone.
void settle_finding(Workspace& workspace, FileInfo& file, bool wiped) {
    Session& session = workspace.session;
    file.checked = false;
    session.SelectedBytes -= file.size;
    if (!wiped) return;
    remove_from_type_count(workspace.views.types, file.type_id);
    file.name.clear();
    ++session.RemovedCount;
}

void wipe_batch(Workspace& workspace, const WipeStep& wipe) {
    Session& session = workspace.session;
    session.host.set_progress_max(session.BatchTotal);
    session.host.set_progress(0);
    out_text(session, " Start wipe");  // the same in every language
    for (const int32_t index : session.BatchList) {
        if (session.StopRequested) break;
        session.pump();
        FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        session.CurrentDrive = file.drive_index;
        const int32_t failures_before = session.BatchFailures;
        wipe(session, file);
        ++session.BatchDone;
        session.host.set_progress(session.BatchDone);
        settle_finding(workspace, file, session.BatchFailures == failures_before);
    }
    session.host.set_progress(session.BatchTotal);
    out_text(session, text(session, session.StopRequested ? 58 : 59), MessageKind::information);
}

}  // namespace

void run_wipe_command(Workspace& workspace, const WipeStep& wipe) {
    Session& session = workspace.session;
    if (!session.host.ask_yes_no(text(session, 57))) return;
    if (workspace.running != RunningCommand::none) {
        session.StopRequested = true;
        return;
    }
    disable_all_w(workspace);
    collect_batch(session);
    if (session.BatchTotal == 0)
        out_text(session, text(session, 60), MessageKind::error, true);
    else
        wipe_batch(workspace, wipe);
    refresh_folder_filter(session, workspace.views);
    draw_types(session, workspace.views.types, workspace.views.types_tree);
    session.host.set_types_tree();
    update_total_size_label(session);
    session.host.refresh_list();
    enable_all_w(workspace);
}

}  // namespace tallowin
