// The scan command over real-tool FAT images: its exact log and window
// states, the stop, and what it leaves in the views.
#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "clicking_host.h"
#include "commands/scan_command.h"
#include "lang/language_table.h"
#include "support/test_volume.h"
#include "tree_lines.h"

namespace tallowin {
namespace {

using testing::add_file_drive;
using testing::ClickingHost;
using testing::fixture_path;
using testing::tree_lines;

// The members are built in the order they are declared: the session takes the host and the
// workspace takes the session, so this order has to stay.
class ScanCommandTest : public ::testing::Test {
protected:
    // Tree levels are sorted by the locale's collation. Fixing it to "C" gives byte order, so the
    // expected trees do not depend on the machine's settings.
    void SetUp() override { std::setlocale(LC_COLLATE, "C"); }

    ClickingHost host;
    Session session{host};
    Workspace workspace{session};
};

TEST_F(ScanCommandTest, ADriveErrorSaysWhatTheSourceHoldsInTheChosenLanguage) {
    // A disk whose table lists one Linux partition with nothing known in it.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tallowin-linux-disk-" + std::to_string(::getpid()) + ".img")).string();
    {
        // The partition's own sectors stay zero, so that no file system can be recognised in it.
        std::vector<char> disk(2 << 20, 0);
        // The 0x83 in here is the type that the expected message repeats as "Typ 0x83".
        const unsigned char entry[16] = {0, 0, 0, 0, 0x83, 0, 0, 0, 0x00, 0x08, 0, 0, 0x00, 0x08, 0, 0};
        std::copy(std::begin(entry), std::end(entry), disk.begin() + 0x1BE);
        disk[510] = static_cast<char>(0x55);
        disk[511] = static_cast<char>(0xAA);
        // The stream is a temporary that closes at the end of the statement, so the image is
        // complete on disk before the drive is added.
        std::ofstream(path, std::ios::binary).write(disk.data(), static_cast<std::streamsize>(disk.size()));
    }
    add_file_drive(session, 'c', path);
    session.LanguageBase = find_language("de")->base;

    run_scan_command(workspace);
    // Removed before the assertions, because a failing ASSERT leaves the test at once and would
    // leave the image behind.
    std::filesystem::remove(path);

    const auto error = std::find(host.events.begin(), host.events.end(), " FEHLER: Laufwerksfehler");
    ASSERT_NE(error, host.events.end());
    // The detail must be the very next event after the error. Without this check, an error logged
    // last would make the line below read past the end.
    ASSERT_NE(error + 1, host.events.end());
    EXPECT_EQ(*(error + 1), " " + path + ": keine seiner Partitionen enthält ein FAT- oder NTFS-Volume (1: kein bekanntes Dateisystem, Typ 0x83)");
}

TEST_F(ScanCommandTest, ScansAGoodDriveAndReportsAnUnreadableOne) {
    add_file_drive(session, 'c', fixture_path("fat/fat12.img"));
    add_file_drive(session, 'e', fixture_path("fat/fat16.img"));
    // The drive list keeps its entry for e, so the scan still tries that drive and meets the
    // failure when it opens the disk.
    session.platform.unmap('e');  // gone between the drive list and the scan

    run_scan_command(workspace);

    // The failed drive still gets its node and its "Scan" line, but no "End scan" and no tree
    // refresh of its own. The run then goes on to list what drive c gave, instead of giving up.
    EXPECT_EQ(host.events, (std::vector<std::string>{
                               "[disable_all]",
                               "[clear_folder_tree]",
                               "[total hidden]",
                               "[add_drive_node c]",
                               " Scan C:\\ ...",
                               " End scan C:\\",
                               "[set_folder_tree]",
                               "[add_drive_node e]",
                               " Scan E:\\ ...",
                               "Open disk error - 2",
                               " Unable to read drive. Administrator rights may be required.",
                               " ERROR: Drive Error",
                               "[enable_all files]",
                               " Building list. Please wait ... ",
                               "[rows 19]",
                               " Files with potentially recoverable content: 19",
                               "[set_types_tree]",
                               "[set_folder_tree]",
                           }));
    EXPECT_EQ(host.counters.front(), "Files: 0");
    EXPECT_EQ(host.counters.back(), "Files: 19");
    // The view holds all 19 findings, so the scan ends with no folder or type filter in force.
    EXPECT_EQ(session.ViewOrder.size(), 19u);
    // A command left marked as running would turn the next click into a stop request, so the mark
    // has to go even after a drive error.
    EXPECT_EQ(workspace.running, RunningCommand::none);
    // The failed drive keeps a node without children; every level is sorted.
    EXPECT_EQ(tree_lines(workspace.views.folder_tree), (std::vector<std::string>{
                                                           "My Computer#0",
                                                           "  C:\\#1",
                                                           "    Docs#2",
                                                           "      Old#2",
                                                           "        Deep#2",
                                                           "          Gone folder#3",
                                                           "    Old Stuff#3",
                                                           "      Sub#3",
                                                           "  E:\\#1",
                                                       }));
    // 1 + 5 + 13 make up the 19 findings. A node's image is its type id plus one: type 30 shows
    // 31, 42 shows 43 and 65 shows 66.
    EXPECT_EQ(tree_lines(workspace.views.types_tree), (std::vector<std::string>{
                                                          "My Computer#0",
                                                          "  MS Word Documents (1)#31",
                                                          "  Other Files (5)#66",
                                                          "  Text Documents (13)#43",
                                                      }));
    // Type 0 is the catalogue's nameless entry, so a finding left at 0 would appear under no node
    // of the Types tree.
    for (int32_t i = 0; i < session.FoundCount; ++i) EXPECT_NE(session.FoundFiles[i].type_id, 0) << i;
}

TEST_F(ScanCommandTest, ReportsNoDrivesWhenNoneIsChecked) {
    add_file_drive(session, 'c', fixture_path("fat/fat12.img"));
    // The drive stays in the list and is only unchecked, so this covers a run with nothing chosen,
    // not one with an empty list.
    session.DriveList[0].checked = false;
    run_scan_command(workspace);
    // A run that read no drive gives no total before "No drives to scan".
    EXPECT_EQ(host.texts(), (std::vector<std::string>{" No drives to scan"}));
    EXPECT_EQ(host.lines.back().kind, MessageKind::error);
    // The error goes to the log alone, unlike the undelete command's "No files to undelete", which
    // is also shown in a box.
    EXPECT_FALSE(host.lines.back().box);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "[enable_all none]"), 1);
    EXPECT_EQ(tree_lines(workspace.views.folder_tree), (std::vector<std::string>{"My Computer#0"}));
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "[set_types_tree]"), 0);
}

TEST_F(ScanCommandTest, AClickWhileScanningOnlyStopsAndSkipsTheDrivesAfter) {
    add_file_drive(session, 'c', fixture_path("fat/fat12.img"));
    add_file_drive(session, 'd', fixture_path("fat/fat16.img"));
    // The second click comes from inside the first run, while it pumps the window's messages
    // during the scan of drive c.
    host.click_at_pump = 40;
    host.click = [this] { run_scan_command(workspace); };

    run_scan_command(workspace);

    const int32_t found = session.FoundCount;
    ASSERT_GT(found, 0);
    // Fewer than the 19 findings of a full scan, and more than none, prove that the stop fell in
    // the middle of drive c. If the image or the pumping changes, this shows that 40 needs
    // adjusting.
    ASSERT_LT(found, 19);
    // "Process interrupted" takes the place of "End scan C:\", yet the list is still built from
    // what had been found by then.
    EXPECT_EQ(host.texts(), (std::vector<std::string>{
                                " Scan C:\\ ...",
                                " Process interrupted",
                                " Building list. Please wait ... ",
                                " Files with potentially recoverable content: " + std::to_string(found),
                            }));
    // A single "[disable_all]" shows that the inner call did not start a scan of its own.
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "[disable_all]"), 1);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "[add_drive_node d]"), 0);
    EXPECT_EQ(session.ViewOrder.size(), static_cast<std::size_t>(found));
    EXPECT_EQ(workspace.running, RunningCommand::none);
}

TEST_F(ScanCommandTest, ASecondScanDropsTheCheckedTotal) {
    add_file_drive(session, 'c', fixture_path("fat/fat12.img"));
    run_scan_command(workspace);
    session.FoundFiles[0].checked = true;
    // The flag and the total are set together, as a click on a check box would leave them.
    session.SelectedBytes = session.FoundFiles[0].size;
    // Without this, index 2 below would refer to the first run's events.
    host.events.clear();

    run_scan_command(workspace);
    EXPECT_EQ(session.SelectedBytes, 0);
    // The label is hidden right after the folder tree is cleared, before a drive is read, so no
    // old total stands beside new findings.
    EXPECT_EQ(host.events[2], "[total hidden]");
    for (int32_t i = 0; i < session.FoundCount; ++i) EXPECT_FALSE(session.FoundFiles[i].checked);
}

}  // namespace
}  // namespace tallowin
