#include "commands/undelete_command.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/output_file.h"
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

// The file this finding would be recovered to, when it is already there
// with the finding's size: a run repeated into the same folder.
std::optional<std::string> already_recovered(const Session& session, const FileInfo& file, bool keep_structure) {
    const OutputPlace place = undelete_place(session.target_folder, file.path.view(), file.name.view(), keep_structure);
    std::string path;
    int64_t size = 0;
    if (!find_existing_file(place, path, size) || size != file.size) return std::nullopt;
    return path;
}

FileOutcome recover_one(Workspace& workspace, FileInfo& file, const UndeleteStep& undelete) {
    Session& session = workspace.session;
    if (workspace.skip_existing) {
        if (auto existing = already_recovered(session, file, workspace.keep_structure)) {
            out_text(session, " Already recovered, skipped: " + *existing);
            FileOutcome outcome = finished(FileAction::recovery, std::move(*existing));
            outcome.skipped_existing = true;
            session.BatchDone = saturating_add(session.BatchDone, file.size);
            return outcome;
        }
    }
    // The engine dates the file (when the session asks it to) through the
    // output's own descriptor.
    return undelete(session, file, workspace.keep_structure);
}

// For the length of one run, the sources of the drives it reads stay open
// and the engines keep what they set up for a drive (the NTFS engine's
// loaded MFT), instead of doing both again for every finding.
class RecoveryRun {
public:
    explicit RecoveryRun(Session& session) : session_(session) {
        std::set<char> letters;
        for (const int32_t index : session.BatchList) {
            const auto drive = static_cast<std::size_t>(session.FoundFiles[static_cast<std::size_t>(index)].drive_index);
            if (drive < session.DriveList.size()) letters.insert(session.DriveList[drive].letter);
        }
        for (const char letter : letters) holds_.push_back(std::make_unique<SourceHold>(session.platform, letter));
        session.batch_states.begin();
    }
    ~RecoveryRun() { session_.batch_states.end(); }
    RecoveryRun(const RecoveryRun&) = delete;
    RecoveryRun& operator=(const RecoveryRun&) = delete;

private:
    Session& session_;
    std::vector<std::unique_ptr<SourceHold>> holds_;
};

void undelete_batch(Workspace& workspace, const UndeleteStep& undelete) {
    Session& session = workspace.session;
    const RecoveryRun run(session);
    session.host.set_progress_max(100);
    session.host.set_progress(0);
    out_text(session, text(session, Text::start_undelete_line));
    for (const int32_t index : session.BatchList) {
        if (session.StopRequested) break;
        FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        session.CurrentDrive = file.drive_index;
        FileOutcome outcome = recover_one(workspace, file, undelete);
        // Whatever became of the file, it has had its turn; only the one a
        // stop cut short stays checked, so that the next run completes it.
        if (!(session.StopRequested && !outcome.done_whole())) {
            file.checked = false;
            session.count_checked(file.size, false);
        }
        workspace.results.push_back({index, std::move(outcome)});
        show_batch_progress(session);
    }
    out_text(session, text(session, session.StopRequested ? Text::undelete_interrupted : Text::end_undelete));
    // After a stop the bar stays where the work stopped.
    if (!session.StopRequested) session.host.set_progress(100);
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
