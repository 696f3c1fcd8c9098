// The undelete command: the checked findings of every drive, its log,
// progress, stop and the "Total file size" label.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_fixture.h"
#include "core/date_time.h"
#include "core/services.h"
#include "commands/undelete_command.h"
#include "views/folder_filter.h"

namespace tallowin {
namespace {

using testing::CommandTest;

// Stands in for the recovery engines: logs what it was given and counts the
// bytes as written.
struct RecordedUndelete {
    std::string name;
    // The session's drive at the moment of the call, which shows whether the command switched
    // drives before handing over the file.
    int32_t current_drive;
    bool keep_structure;
};

class UndeleteCommandTest : public CommandTest {
protected:
    // Makes the step that run_undelete_command calls for a file in place of real recovery. The
    // call to "during" comes after the file is recorded but before its outcome is made, so a stop
    // requested in it already shows in that outcome.
    UndeleteStep recorder(std::function<void(FileInfo&)> during = {}) {
        // Copies "during" into the step, which outlives this function's parameter, but keeps a
        // pointer to the fixture for its list of calls.
        return [this, during](Session& s, FileInfo& file, bool keep) {
            calls.push_back({file.name.str(), s.CurrentDrive, keep});
            // Calling an empty std::function would throw, and the default is an empty one.
            if (during) during(file);
            s.BatchDone += file.size;
            const FileOutcome outcome = finished(FileAction::recovery, file.name.str(), s.StopRequested);
            log_outcome(s, outcome);
            return outcome;
        };
    }
    std::vector<RecordedUndelete> calls;
};

TEST_F(UndeleteCommandTest, RecoversCheckedFilesOfTwoDrivesEachOnItsOwnDrive) {
    scan_images({{'c', "fat12.img"}, {'d', "fat16.img"}});
    check("Report 2007.doc", 'c');
    check("Dawn of FAT.txt", 'd');
    check("Résumé été.txt", 'c');
    // The list shows another folder; checked files outside it count too.
    set_folder_filter(session, workspace.views, 10, 'd', 0);
    workspace.keep_structure = true;
    host.events.clear();

    run_undelete_command(workspace, recorder());

    ASSERT_EQ(calls.size(), 3u);
    for (const RecordedUndelete& call : calls) {
        // The address difference is the call's position in the list. BatchList holds the index of
        // the finding at the same position, so the third call is compared with the finding that
        // BatchList[2] names.
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(session.BatchList[&call - calls.data()])];
        EXPECT_EQ(call.name, file.name.str());
        EXPECT_EQ(call.current_drive, file.drive_index);
        EXPECT_EQ(session.DriveList[call.current_drive].letter, file.letter);
        EXPECT_TRUE(call.keep_structure);
        EXPECT_FALSE(file.checked);
    }
    // Shows that the run really changed drives; otherwise the checks above could pass with one
    // drive alone.
    EXPECT_NE(calls.front().current_drive, calls.back().current_drive);
    // The names come from the recorded calls, so the test fixes the order of the steps without
    // assuming which file goes first.
    EXPECT_EQ(host.events, (std::vector<std::string>{
                               "[disable_all_u]",
                               " Start undelete",
                               " Undeleted successfully: " + calls[0].name,
                               " Undeleted successfully: " + calls[1].name,
                               " Undeleted successfully: " + calls[2].name,
                               " End undelete",
                               "[total hidden]",
                               "[refresh_list]",
                               "[enable_all_u]",
                           }));
    EXPECT_EQ(host.progress_max, (std::vector<int64_t>{100}));
    // The bar follows BatchDone against BatchTotal file by file, then fills.
    EXPECT_EQ(host.progress, (std::vector<int64_t>{0, 0, 79, 98, 100, 100}));
    EXPECT_EQ(session.SelectedBytes, 0);
    EXPECT_EQ(session.BatchTotal, session.BatchDone);
    EXPECT_EQ(workspace.running, RunningCommand::none);
}

TEST_F(UndeleteCommandTest, AClickWhileRunningStopsAfterTheCurrentFile) {
    scan_images({{'c', "fat12.img"}});
    check("Report 2007.doc", 'c');
    const FileInfo& interrupted = check("Long name file.txt", 'c');
    const FileInfo& last = check("Résumé été.txt", 'c');
    int seen = 0;
    run_undelete_command(workspace, recorder([&](FileInfo&) {
                             // The nested call finds a command running and only asks it to stop.
                             // The recorder passed to it is not used, or a third call would appear
                             // below.
                             if (++seen == 2) run_undelete_command(workspace, recorder());  // the button again
                         }));

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(host.texts(), (std::vector<std::string>{
                                " Start undelete",
                                " Undeleted successfully: " + calls[0].name,
                                " Process interrupted: " + calls[1].name,
                                " Undelete process interrupted",
                            }));
    // The file the stop cut short and the one not reached stay checked, so
    // that the next run completes them, and make up the total.
    EXPECT_TRUE(interrupted.checked);
    EXPECT_TRUE(last.checked);
    // The first file's bytes left the total when it was unchecked, so only the other two remain.
    EXPECT_EQ(session.SelectedBytes, interrupted.size + last.size);
    EXPECT_EQ(host.total_size, "Total file size:  <b>" + format_size(interrupted.size + last.size) + "</b>");
    // One "[disable_all_u]" proves that the second click did not begin another run.
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "[disable_all_u]"), 1);
}

TEST_F(UndeleteCommandTest, WithNothingToRecoverItSaysSoInABox) {
    scan_images({{'c', "fat12.img"}});
    // The first pass has nothing checked; the second has one checked file of 0 bytes. Both must
    // end in the same message.
    for (const bool check_empty_file : {false, true}) {
        host.lines.clear();
        if (check_empty_file) {
            session.FoundFiles[0].size = 0;  // an empty file adds nothing to recover
            session.FoundFiles[0].checked = true;
        }
        run_undelete_command(workspace, recorder());
        // The step must not be called at all, not even for the empty file.
        EXPECT_TRUE(calls.empty());
        ASSERT_EQ(host.lines.size(), 1u);
        EXPECT_EQ(host.lines[0].text, " No files to undelete");
        EXPECT_EQ(host.lines[0].kind, MessageKind::error);
        EXPECT_TRUE(host.lines[0].box);
    }
}

TEST_F(UndeleteCommandTest, SizesClaimedNearTwoToTheSixtyThreeKeepTotalsAndProgressSane) {
    // A damaged volume may claim 2^63 - 1 bytes for a file; two such
    // findings checked would overflow any plain sum.
    scan_images({{'c', "fat12.img"}});
    ASSERT_GE(session.FoundCount, 3);
    for (std::size_t i = 0; i < 2; ++i) {
        session.FoundFiles[i].size = INT64_MAX;
        session.FoundFiles[i].checked = true;
        // Keeps the session's checked total in step with the flag, which the line above sets
        // directly.
        session.count_checked(INT64_MAX, true);
    }
    const FileInfo& small = check(session.FoundFiles[2].name.str(), 'c');

    run_undelete_command(workspace, [](Session& s, FileInfo& file, bool) {
        // Adding with saturation stops at INT64_MAX, where a plain sum of the two huge sizes would
        // overflow, which is undefined for signed integers.
        s.BatchDone = saturating_add(s.BatchDone, file.size);
        show_batch_progress(s);
        return finished(FileAction::recovery, file.name.str(), false);
    });

    EXPECT_EQ(session.BatchList.size(), 3u);
    // The batch total is capped in the same way: two sizes of INT64_MAX and a small one still give
    // INT64_MAX.
    EXPECT_EQ(session.BatchTotal, INT64_MAX);
    // The stand-in's own step, then the command's after each file, then the end.
    EXPECT_EQ(host.progress, (std::vector<int64_t>{0, 0, 100, 100, 100, 100, 100, 100, 100}));
    EXPECT_FALSE(small.checked);
    EXPECT_EQ(session.SelectedBytes, 0) << "every uncheck undid its check";
}

TEST_F(UndeleteCommandTest, WritesTheRecoveredFileBelowItsFolders) {
    scan_images({{'c', "fat12.img"}});
    const FileInfo& file = check("中文文件名.txt", 'c');
    const auto target = std::filesystem::temp_directory_path() / ("tallowin-undelete-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, so that the file found
    // below must come from this run.
    std::filesystem::remove_all(target);
    session.target_folder = target.string();
    workspace.keep_structure = true;

    // Called without a step, the command uses its real recovery and writes to disk.
    run_undelete_command(workspace);

    // With keep_structure set, the file's folders on the drive, Docs, Old and Deep, are created
    // again below the target.
    const auto written = target / "Docs" / "Old" / "Deep" / file.name.str();
    ASSERT_TRUE(std::filesystem::exists(written)) << written;
    // A file with the right name could still hold the wrong bytes, so its content is compared by
    // digest.
    EXPECT_EQ(testing::sha256_hex(testing::read_file(written.string())),
              "3d406328d5ab909ed0501e9fea78dc1a07727a8ab0eeae96f2eb7ad383d23601");
    EXPECT_EQ(host.texts().back(), " End undelete");
    std::filesystem::remove_all(target);
}

TEST_F(UndeleteCommandTest, DatesTheRecoveredFileItselfNotWhatALinkInItsPathNowReaches) {
    namespace fs = std::filesystem;
    scan_images({{'c', "fat12.img"}});
    const FileInfo& file = check("中文文件名.txt", 'c');
    // The modification time the recovered file must end up with, worked out before the run.
    const auto seconds = date_time_to_unix(file.modified, true);
    ASSERT_TRUE(seconds);
    const fs::path root = fs::temp_directory_path() / ("tallowin-times-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path target = root / "target";
    const fs::path outside = root / "outside";
    // A file outside the target where a followed link would lead.
    fs::create_directories(outside / "Old" / "Deep");
    // Has the same path below "outside" as the recovered file has below Docs, so a path through
    // the link leads to an existing file whose time could be changed.
    const fs::path decoy = outside / "Old" / "Deep" / file.name.str();
    std::ofstream(decoy) << "not recovered";
    // A fixed time for both access and modification, so that a later change to the decoy can be
    // noticed.
    const struct timespec decoy_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, decoy.c_str(), decoy_times, 0), 0);
    session.target_folder = target.string();
    workspace.keep_structure = true;

    // Once the file is written, its first folder becomes a link to the outside.
    run_undelete_command(workspace, [&](Session& s, FileInfo& found, bool keep) {
        // Recovery finishes before the folders are swapped. From then on the old path,
        // target/Docs/Old/Deep, leads to the decoy, while the recovered file itself lies below
        // "moved".
        const FileOutcome outcome = undelete_file(s, found, keep);
        fs::rename(target / "Docs", target / "moved");
        fs::create_directory_symlink(outside, target / "Docs");
        return outcome;
    });

    struct stat info {};
    ASSERT_EQ(::stat(decoy.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000) << "the time went through the link";
    // Renaming a folder leaves the files in it as they are, so the recovered file is found here
    // with the dates it was given.
    ASSERT_EQ(::stat((target / "moved" / "Old" / "Deep" / file.name.str()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, *seconds);
    EXPECT_EQ(info.st_atim.tv_sec, *seconds);
    fs::remove_all(root);
}

}  // namespace
}  // namespace tallowin
