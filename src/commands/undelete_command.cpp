#include "commands/undelete_command.h"

#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

#include "core/output_file.h"
#include "core/services.h"
#include "views/text_compare.h"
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

FileOutcome recover_one(Workspace& workspace, FileInfo& file, const OutputPlace& place, const UndeleteStep& undelete) {
    Session& session = workspace.session;
    if (workspace.skip_existing) {
        // The file this finding would be recovered to, already there with the
        // finding's size: a run repeated into the same folder.
        std::string existing;
        int64_t size = 0;
        if (find_existing_file(place, existing, size) && size == file.size) {
            out_text(session, " Already recovered, skipped: " + existing);
            FileOutcome outcome = finished(FileAction::recovery, std::move(existing));
            outcome.skipped_existing = true;
            session.BatchDone = saturating_add(session.BatchDone, file.size);
            return outcome;
        }
    }
    // The engine dates the file (when the session asks it to) through the
    // output's own descriptor.
    return undelete(session, file, place);
}

// A place's folders and name as one key, letters a to z in upper case: a
// target on a file system that ignores case holds "a.txt" and "A.TXT" as one.
std::string place_key(const OutputPlace& place, int number) {
    std::string key;
    for (const std::string& folder : place.folders) key += upper_ascii(folder) + '/';
    return key + upper_ascii(numbered_name(place.name, number, std::string::npos));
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
    const std::vector<OutputPlace> places = plan_places(session, workspace.keep_structure);
    const auto total = static_cast<int64_t>(session.BatchList.size());
    session.host.set_batch_files(0, total);
    for (std::size_t i = 0; i < session.BatchList.size(); ++i) {
        if (session.StopRequested) break;
        const int32_t index = session.BatchList[i];
        FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        session.CurrentDrive = file.drive_index;
        FileOutcome outcome = recover_one(workspace, file, places[i], undelete);
        // Whatever became of the file, it has had its turn; only the one a
        // stop cut short stays checked, so that the next run completes it.
        if (!(session.StopRequested && !outcome.done_whole())) {
            file.checked = false;
            session.count_checked(file.size, false);
        }
        workspace.results.push_back({index, std::move(outcome)});
        show_batch_progress(session);
        session.host.set_batch_files(static_cast<int64_t>(i) + 1, total);
    }
    out_text(session, text(session, session.StopRequested ? Text::undelete_interrupted : Text::end_undelete));
    // After a stop the bar stays where the work stopped.
    if (!session.StopRequested) session.host.set_progress(100);
}

}  // namespace

std::vector<OutputPlace> plan_places(const Session& session, bool keep_structure) {
    std::set<char> letters;
    for (const int32_t index : session.BatchList)
        letters.insert(session.FoundFiles[static_cast<std::size_t>(index)].letter);
    const bool drive_folders = keep_structure && letters.size() > 1;
    std::vector<OutputPlace> places;
    places.reserve(session.BatchList.size());
    std::unordered_set<std::string> taken;
    for (const int32_t index : session.BatchList) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        OutputPlace place = undelete_place(session.target_folder, file.path.view(), file.recovered_name(), keep_structure,
                                           drive_folders ? file.letter : '\0');
        while (!taken.insert(place_key(place, place.number)).second) ++place.number;
        places.push_back(std::move(place));
    }
    return places;
}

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
