// The wipe command: its question, log and progress, the findings leaving the
// counter, the Types tree and the total, and the stop.
#include <algorithm>

#include "command_fixture.h"
#include "core/services.h"
#include "commands/wipe_command.h"
#include "tree_lines.h"

namespace tallowin {
namespace {

using testing::CommandTest;
using testing::tree_lines;

class WipeCommandTest : public CommandTest {
protected:
    // The base set-up has to run before the scan. The scan leaves 19 findings, the number from
    // which the counts below are worked out.
    void SetUp() override {
        CommandTest::SetUp();
        scan_images({{'c', "fat12.img"}});
    }
    // Searches through ViewOrder and not FoundFiles directly, so a finding that is still stored
    // but no longer visible counts as not listed.
    bool listed(const std::string& name) const {
        return std::any_of(session.ViewOrder.begin(), session.ViewOrder.end(), [&](int32_t index) {
            return session.FoundFiles[static_cast<std::size_t>(index)].name.str() == name;
        });
    }
};

// No wipe function is passed, so the command's own wiping runs against the scanned image, which
// the second scan at the end relies on.
TEST_F(WipeCommandTest, WipesThreeFilesOutOfEveryCountAndView) {
    check("Report 2007.doc", 'c');
    check("Résumé été.txt", 'c');
    check("Dawn of FAT.txt", 'c');
    host.answers = {true};

    run_wipe_command(workspace);

    EXPECT_EQ(host.questions, (std::vector<std::string>{"Are you sure? Press YES to proceed with wipe."}));
    // The order matters: controls are disabled before the first log line and enabled only after
    // the list, tree and total are rebuilt. The 16 rows are the 19 found less the 3 wiped.
    EXPECT_EQ(host.events, (std::vector<std::string>{
                               "[disable_all_w]",
                               " Start wipe",
                               " Wiped successfully: Report 2007.doc",
                               " Wiped successfully: Résumé été.txt",
                               " Wiped successfully: Dawn of FAT.txt",
                               " End Wipe",
                               "[rows 16]",
                               "[set_types_tree]",
                               "[total hidden]",
                               "[refresh_list]",
                               "[enable_all_w]",
                           }));
    // Index 4 is the " End Wipe" line, after the start line and three file lines. It goes to the
    // log without opening a message box.
    EXPECT_EQ(host.lines[4].kind, MessageKind::information);
    EXPECT_FALSE(host.lines[4].box);
    EXPECT_EQ(host.progress_max, (std::vector<int64_t>{3}));
    EXPECT_EQ(host.progress, (std::vector<int64_t>{0, 0, 1, 2, 3, 3}));
    EXPECT_EQ(host.counters.back(), "Files: 16");
    EXPECT_EQ(session.RemovedCount, 3);
    EXPECT_EQ(session.SelectedBytes, 0);
    EXPECT_FALSE(listed("Report 2007.doc"));
    EXPECT_TRUE(listed("Future dated.txt"));
    // The two type counts, 5 and 11, add up to the 16 of the counter, so wiped files have left the
    // tree as well.
    EXPECT_EQ(tree_lines(workspace.views.types_tree), (std::vector<std::string>{
                                                          "My Computer#0",
                                                          "  Other Files (5)#66",
                                                          "  Text Documents (11)#43",
                                                      }));
    // The volume itself no longer has them.
    host.events.clear();
    run_scan_command(workspace);
    EXPECT_EQ(session.FoundCount, 16);
}

// Refusing the first question must leave no trace at all, not even the disabling of the controls.
// Refusing the second must let the running wipe finish.
TEST_F(WipeCommandTest, NoChangesNothingWhetherStartingOrStopping) {
    check("Report 2007.doc", 'c');
    check("Résumé été.txt", 'c');
    host.answers = {false};
    run_wipe_command(workspace);
    EXPECT_EQ(host.events, std::vector<std::string>{});
    EXPECT_EQ(host.questions.size(), 1u);

    // Yes to start, no to the click while the first file is wiped.
    int wiped = 0;
    host.answers = {true, false};
    // The replacement wipe function calls the command again from inside the run, which stands for
    // a click on the button while busy. That inner call asks its own question instead of starting
    // a second wipe.
    run_wipe_command(workspace, [&](Session& s, FileInfo& file) {
        if (++wiped == 1) run_wipe_command(workspace);
        EXPECT_FALSE(s.StopRequested);
        return finished(FileAction::wipe, file.name.str());
    });
    EXPECT_EQ(wiped, 2);
    // One question from the refused run, then two from this one: the start and the click.
    EXPECT_EQ(host.questions.size(), 3u);
    EXPECT_EQ(host.texts().back(), " End Wipe");
}

// The stop is asked for during the second file. That file is still completed and removed, and the
// third is never started.
TEST_F(WipeCommandTest, YesWhileRunningStopsAfterTheCurrentFile) {
    check("Report 2007.doc", 'c');
    check("Résumé été.txt", 'c');
    const FileInfo& last = check("Dawn of FAT.txt", 'c');
    host.answers = {true, true};
    int wiped = 0;
    run_wipe_command(workspace, [&](Session&, FileInfo& file) {
        if (++wiped == 2) run_wipe_command(workspace);
        return finished(FileAction::wipe, file.name.str());
    });
    EXPECT_EQ(wiped, 2);
    // No "Wiped successfully" lines appear, since the replacement function logs nothing. The
    // interrupted line takes the place of " End Wipe".
    EXPECT_EQ(host.texts(), (std::vector<std::string>{" Start wipe", " Wipe process interrupted"}));
    EXPECT_EQ(host.progress.back(), 2);  // the bar stays where the stop left it
    EXPECT_EQ(session.RemovedCount, 2);
    // The file that was not reached keeps its check mark, so the total shows its size alone. The
    // counter is 19 less 2.
    EXPECT_TRUE(last.checked);
    EXPECT_EQ(host.total_size, "Total file size:  <b>" + format_size(last.size) + "</b>");
    EXPECT_EQ(host.counters.back(), "Files: 17");
}

TEST_F(WipeCommandTest, AFileTheEngineCouldNotWipeStaysListed) {
    check("Report 2007.doc", 'c');
    check("Résumé été.txt", 'c');
    host.answers = {true};
    // Fails one file and reports the other as finished. Only the finished one may be removed,
    // which leaves 19 less 1.
    run_wipe_command(workspace, [&](Session& s, FileInfo& file) {
        if (file.name.str() == "Report 2007.doc") {
            out_text(s, text(s, Text::error_prefix) + "nothing was wiped: " + file.name.str());
            return not_done(FileAction::wipe, file.name.str(), "nothing was wiped");
        }
        return finished(FileAction::wipe, file.name.str());
    });
    EXPECT_TRUE(listed("Report 2007.doc"));
    EXPECT_FALSE(listed("Résumé été.txt"));
    EXPECT_EQ(session.RemovedCount, 1);
    EXPECT_EQ(host.counters.back(), "Files: 18");
    EXPECT_EQ(workspace.views.types[30].count, 1);
    // A failed file loses its check mark too, unlike one that a stop left unprocessed.
    for (int32_t i = 0; i < session.FoundCount; ++i) EXPECT_FALSE(session.FoundFiles[i].checked);
}

TEST_F(WipeCommandTest, WithNothingCheckedItSaysSoAndStillRebuildsTheViews) {
    host.answers = {true};
    run_wipe_command(workspace);
    // There are no start or end lines, yet the controls are still disabled and enabled around a
    // full rebuild, with all 19 rows kept.
    EXPECT_EQ(host.events, (std::vector<std::string>{
                               "[disable_all_w]",
                               " No files to wipe",
                               "[rows 19]",
                               "[set_types_tree]",
                               "[total hidden]",
                               "[refresh_list]",
                               "[enable_all_w]",
                           }));
    // Unlike the closing line of a normal run, this message is an error and opens a box.
    EXPECT_TRUE(host.lines[0].box);
    EXPECT_EQ(host.lines[0].kind, MessageKind::error);
}

}  // namespace
}  // namespace tallowin
