/*
 * Takes a wipe from the confirmation question to the rebuilt views. The checked findings are
 * collected into the session's BatchList, each goes through the wipe step, and its outcome decides
 * whether it also leaves the counts. The workspace's running field and the session's StopRequested
 * are the shared state: a call made while a command runs only raises the stop, which the loop
 * reads before each finding.
 */
#include "commands/wipe_command.h"

#include "core/services.h"
#include "views/folder_filter.h"
#include "views/total_size_label.h"
#include "views/type_catalogue.h"

namespace tallowin {
namespace {

void disable_all_w(Workspace& workspace) {
    workspace.session.host.disable_all_w();
    // Marks the command as running before the batch is collected, so a call from here on takes the
    // stop path.
    workspace.begin_batch(RunningCommand::wipe);
}

void enable_all_w(Workspace& workspace) {
    workspace.session.host.enable_all_w();
    workspace.running = RunningCommand::none;
}

// A wiped finding leaves every view, the file counter and its type's count.
// One the engine could not wipe whole stays listed, unchecked, so that the
// results do not claim it is gone.
void settle_finding(Workspace& workspace, FileInfo& file, bool wiped) {
    Session& session = workspace.session;
    file.checked = false;
    session.count_checked(file.size, false);
    if (!wiped) return;
    remove_from_type_count(workspace.views.types, file.type_id);
    // The entry is emptied, not erased: BatchList and the results hold indexes into FoundFiles,
    // and erasing would shift the later ones.
    file.name.clear();
    ++session.RemovedCount;
}

void wipe_batch(Workspace& workspace, const WipeStep& wipe) {
    Session& session = workspace.session;
    // The batch is measured in files here, so the bar moves by one for each finding, whatever its
    // size or outcome.
    session.host.set_progress_max(session.BatchTotal);
    session.host.set_progress(0);
    out_text(session, " Start wipe");  // the same in every language
    for (const int32_t index : session.BatchList) {
        if (session.StopRequested) break;
        // A stop raised during this call is read at the next turn; the finding at hand still goes
        // to the wipe step.
        session.pump();
        FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        session.CurrentDrive = file.drive_index;
        FileOutcome outcome = wipe(session, file);
        ++session.BatchDone;
        session.host.set_progress(session.BatchDone);
        // Has to read the outcome before the next line moves it into the results.
        settle_finding(workspace, file, wipe_took_effect(outcome));
        workspace.results.push_back({index, std::move(outcome)});
    }
    // After a stop the bar stays where the work stopped.
    if (!session.StopRequested) session.host.set_progress(session.BatchTotal);
    out_text(session, text(session, session.StopRequested ? Text::wipe_interrupted : Text::end_wipe), MessageKind::information);
}

}  // namespace

void run_wipe_command(Workspace& workspace, const WipeStep& wipe) {
    Session& session = workspace.session;
    std::string question = text(session, Text::wipe_confirmation);
    if (workspace.running == RunningCommand::none && !workspace.question_note.empty())
        question += "\n\n" + workspace.question_note;
    if (!session.host.ask_yes_no(question)) return;
    // Tested after the answer, so what counts is whether a command runs now, not when the question
    // was put.
    if (workspace.running != RunningCommand::none) {
        session.StopRequested = true;
        return;
    }
    disable_all_w(workspace);
    collect_batch(session, BatchMeasure::files);
    if (session.BatchTotal == 0)
        out_text(session, text(session, Text::no_files_to_wipe), MessageKind::error, true);
    else
        wipe_batch(workspace, wipe);
    // The views are rebuilt after an empty or stopped batch as well.
    refresh_folder_filter(session, workspace.views);
    draw_types(session, workspace.views.types, workspace.views.types_tree);
    session.host.set_types_tree();
    update_total_size_label(session);
    session.host.refresh_list();
    // Comes last: until then a further call still finds a command running.
    enable_all_w(workspace);
}

}  // namespace tallowin
