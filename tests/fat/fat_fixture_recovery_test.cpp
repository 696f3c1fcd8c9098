// The images made by mkfs.vfat and mtools: every intact deleted file comes
// back byte for byte, and a wipe removes exactly one file's entries.
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include <unistd.h>

#include <gtest/gtest.h>

#include "fat/fat_wipe.h"
#include "commands/file_dispatch.h"
#include "commands/scan_command.h"
#include "commands/undelete_command.h"
#include "support/manifest.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

namespace fs = std::filesystem;

// Each image is run with keep_structure off and on, so both ways of laying out recovered files are
// checked against the same manifest.
struct Case {
    std::string image;
    bool keep_structure;
};

class FatFixtureRecoveryTest : public ::testing::TestWithParam<Case> {};

TEST_P(FatFixtureRecoveryTest, EveryIntactDeletedFileComesBackByteForByte) {
    const Case& c = GetParam();
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', fixture_path("fat/" + c.image));
    run_scan_command(session);
    // The process id keeps test processes that run at the same time out of each other's folder,
    // and remove_all clears what an earlier run with the same id may have left.
    const fs::path target = fs::temp_directory_path() / ("tallowin-fixture-" + std::to_string(::getpid()));
    fs::remove_all(target);
    fs::create_directories(target);
    session.target_folder = target.string();

    int recovered = 0;
    for (const auto& row : read_manifest(fixture_path("fat/" + c.image + ".manifest.tsv"))) {
        // Manifest columns are text, so flags and sizes are compared as strings. A row counts only
        // if the file is deleted, intact, reachable and not empty.
        if (row["state"] != "deleted" || row["intact"] != "1" || row["reachable"] != "1" || row["size"] == "0") continue;
        SCOPED_TRACE(row["folder"] + row["name"]);
        // The finding is looked up by folder and first cluster, not by name, because a deleted
        // 8.3-only name has lost its first character and would not equal the manifest's.
        FileInfo* match = nullptr;
        for (int32_t i = 0; i < session.FoundCount; ++i) {
            FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
            if (file.path.str() == "C:" + row["folder"] && file.first_cluster == std::stoll(row["first_cluster"]))
                match = &file;
        }
        ASSERT_NE(match, nullptr);
        session.CurrentDrive = match->drive_index;
        EXPECT_TRUE(undelete_file(session, *match, c.keep_structure).done_whole());
        // The path of the written file is taken from the last message. substr only drops as many
        // characters as the prefix has, without comparing them, so the next line rebuilds the
        // whole message to prove that the prefix was there.
        const std::string written = host.texts().back().substr(std::string(" Undeleted successfully: ").size());
        ASSERT_EQ(host.texts().back(), " Undeleted successfully: " + written);
        if (c.keep_structure) {
            // The manifest folder starts and ends with a backslash, so it can be appended to the
            // target as it is. For "\Docs\" this gives target + "/Docs/", and parent_path() drops
            // the last slash so that it compares equal to the written file's folder.
            std::string folder = row["folder"];
            std::replace(folder.begin(), folder.end(), '\\', '/');
            EXPECT_EQ(fs::path(written).parent_path(), fs::path(target.string() + folder).parent_path());
        }
        EXPECT_EQ(sha256_hex(read_file(written)), row["sha256"]);
        ++recovered;
    }
    // Without this the test would also pass when the manifest filter lets no row through.
    EXPECT_GT(recovered, 10);
    fs::remove_all(target);
}

INSTANTIATE_TEST_SUITE_P(Images, FatFixtureRecoveryTest,
                         ::testing::Values(Case{"fat12.img", false}, Case{"fat12.img", true}, Case{"fat16.img", false},
                                           Case{"fat16.img", true}, Case{"fat32.img", false}, Case{"fat32.img", true}));

// One run over the findings of two volumes of different FAT widths keeps
// each volume open for its own findings only.
TEST(FatFixtureRecoveryRun, RecoversTheIntactFilesOfTwoVolumesInOneRun) {
    RecordingHost host;
    Session session(host);
    Workspace workspace(session);
    const std::map<char, std::string> images = {{'c', "fat12.img"}, {'d', "fat32.img"}};
    for (const auto& [letter, image] : images) add_file_drive(session, letter, fixture_path("fat/" + image));
    run_scan_command(session);
    // Keyed by the index into FoundFiles, which is also what BatchResult::index holds, so the
    // results can be checked in whatever order the run delivers them.
    std::map<int32_t, std::string> expected;  // finding -> sha256
    for (const auto& [letter, image] : images) {
        for (const auto& row : read_manifest(fixture_path("fat/" + image + ".manifest.tsv"))) {
            if (row["state"] != "deleted" || row["intact"] != "1" || row["reachable"] != "1" || row["size"] == "0") continue;
            for (int32_t i = 0; i < session.FoundCount; ++i) {
                FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
                // Drives are added with a lower-case letter while listed paths start with an
                // upper-case one. The cast to unsigned char is needed because toupper is undefined
                // for negative values.
                const auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
                if (file.letter == letter && file.path.str() == std::string(1, upper) + ":" + row["folder"] &&
                    file.first_cluster == std::stoll(row["first_cluster"])) {
                    // Ticks the finding for the batch run; the number of results is later compared
                    // with the number of findings ticked here.
                    file.checked = true;
                    expected[i] = row["sha256"];
                }
            }
        }
    }
    const fs::path target = fs::temp_directory_path() / ("tallowin-fixture-run-" + std::to_string(::getpid()));
    fs::remove_all(target);
    // Unlike in the single-file test, the target folder is not created first, so the run starts
    // with one that does not exist.
    session.target_folder = target.string();

    run_undelete_command(workspace);

    ASSERT_EQ(workspace.results.size(), expected.size());
    std::set<int32_t> drives;
    for (const BatchResult& result : workspace.results) {
        SCOPED_TRACE(session.FoundFiles[static_cast<std::size_t>(result.index)].name.str());
        drives.insert(session.FoundFiles[static_cast<std::size_t>(result.index)].drive_index);
        EXPECT_TRUE(result.outcome.done_whole());
        // An index that was never ticked makes operator[] insert an empty string, which no digest
        // equals, so an unexpected result fails here.
        EXPECT_EQ(sha256_hex(read_file(result.outcome.target)), expected[result.index]);
    }
    // Both volumes must have contributed results, or the run would not have shown that it can
    // switch between them.
    EXPECT_EQ(drives.size(), 2u);
    EXPECT_FALSE(session.batch_states.active());
    fs::remove_all(target);
}

class FatFixtureWipeTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FatFixtureWipeTest, AWipedFileLeavesTheListingAndNothingElseChanges) {
    const Image image = load_image(fixture_path("fat/" + GetParam()));
    // A copy of the bytes themselves, since the wipe writes into the buffer behind image and the
    // two are compared afterwards.
    const std::vector<std::byte> before = *image;
    RecordingHost host;
    Session session(host);
    add_memory_drive(session, 'c', image);
    run_scan_command(session);
    const int32_t found = session.FoundCount;
    std::vector<std::string> others;
    std::string wiped;
    for (int32_t i = 0; i < found; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        // The key of each other file includes size and status, so a neighbour whose rating shifts
        // is noticed as well as one that disappears.
        if (file.name == "Report 2007.doc") wiped = file.path.str() + file.name.str();
        else others.push_back(file.path.str() + file.name.str() + std::to_string(file.size) + std::to_string(file.status));
    }
    ASSERT_FALSE(wiped.empty());
    for (int32_t i = 0; i < found; ++i) {
        FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        if (file.name == "Report 2007.doc") {
            session.CurrentDrive = file.drive_index;
            wipe_file(session, file);
        }
    }
    EXPECT_EQ(host.texts().back(), " Wiped successfully: Report 2007.doc");

    // Only the file's own long-name and short entries changed.
    std::size_t changed_entries = 0;
    // Compares the whole volume in steps of 32 bytes, the size of a directory entry. A changed FAT
    // sector or data cluster would be counted too, so the total also shows that nothing outside
    // the directory was written.
    for (std::size_t at = 0; at < before.size(); at += 32)
        if (!std::equal(before.begin() + static_cast<std::ptrdiff_t>(at), before.begin() + static_cast<std::ptrdiff_t>(at + 32),
                        image->begin() + static_cast<std::ptrdiff_t>(at)))
            ++changed_entries;
    // The name has 15 characters and a long-name entry holds 13, hence two of them.
    EXPECT_EQ(changed_entries, 3u);  // "Report 2007.doc": two long-name entries and the short one

    // A new session reads the wiped image from the start, so the comparison rests on what is on
    // the volume and not on what the first session remembers.
    RecordingHost again_host;
    Session again(again_host);
    add_memory_drive(again, 'c', image);
    run_scan_command(again);
    std::vector<std::string> after;
    for (int32_t i = 0; i < again.FoundCount; ++i) {
        const FileInfo& file = again.FoundFiles[static_cast<std::size_t>(i)];
        after.push_back(file.path.str() + file.name.str() + std::to_string(file.size) + std::to_string(file.status));
    }
    // Both lists are vectors, so the remaining files must also come in the same order as before.
    EXPECT_EQ(after, others);
}

INSTANTIATE_TEST_SUITE_P(Images, FatFixtureWipeTest, ::testing::Values("fat12.img", "fat16.img", "fat32.img"));

}  // namespace
}  // namespace tallowin::testing

namespace tallowin::testing {
namespace {

// Volumes made by mkfs.fat and mtools where only a walk past a deleted
// folder's first cluster, or the deep scan's search for folders no path
// reaches, finds the deleted files: each is listed in the folder the
// manifest names, with where it came from, nothing else is listed, and each
// comes back byte for byte. The normal scan lists all but the lost folders'.
class FatLostFilesTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FatLostFilesTest, EveryDeletedFileIsListedInItsFolderAndComesBack) {
    const auto rows_of = [](const Session& session) {
        std::set<std::string> rows;
        for (const FileInfo& file : session.findings()) rows.insert(file.path.str() + file.name.str());
        return rows;
    };
    std::set<std::string> reached;
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    // Folders in these manifests already carry the "C:" that the other fixtures leave out.
    for (const auto& row : read_manifest(fixture_path("fat/" + GetParam() + ".manifest.tsv")))
        if (row["folder"].rfind("C:\\Lost folder ", 0) != 0) reached.insert(row["folder"] + row["name"]);
    {
        RecordingHost host;
        Session session(host);
        add_file_drive(session, 'c', fixture_path("fat/" + GetParam()));
        run_scan_command(session);
        EXPECT_EQ(rows_of(session), reached);
    }
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', fixture_path("fat/" + GetParam()));
    // This second scan must list the lost folders' files as well, which the normal scan above was
    // required to leave out.
    session.deep_scan.enabled = true;
    session.deep_scan.carve = false;
    run_scan_command(session);
    // Holds pointers into the session's findings, so that list must not grow or be rebuilt while
    // the map is in use. A failed emplace means that two findings share a path and name, which the
    // set in rows_of would have hidden.
    std::map<std::string, FileInfo*> listed;
    for (FileInfo& file : session.findings())
        EXPECT_TRUE(listed.emplace(file.path.str() + file.name.str(), &file).second) << file.name.str();
    const fs::path target = fs::temp_directory_path() / ("tallowin-lost-" + std::to_string(::getpid()));
    fs::remove_all(target);
    fs::create_directories(target);
    session.target_folder = target.string();
    std::size_t rows = 0;
    for (const auto& row : read_manifest(fixture_path("fat/" + GetParam() + ".manifest.tsv"))) {
        ++rows;
        SCOPED_TRACE(row["folder"] + row["name"]);
        const auto found = listed.find(row["folder"] + row["name"]);
        ASSERT_NE(found, listed.end());
        FileInfo& file = *found->second;
        EXPECT_EQ(file.size, std::stoll(row["size"]));
        EXPECT_EQ(file.status, 100);
        // The folder's name decides which origin is expected: files under a "Lost folder" must be
        // marked as orphans, the others as coming from a deleted folder.
        const bool lost = row["folder"].rfind("C:\\Lost folder ", 0) == 0;
        EXPECT_EQ(file.origin, lost ? FindingOrigin::orphan : FindingOrigin::deleted_folder);
        const FileOutcome outcome = undelete_file(session, file, false);
        EXPECT_TRUE(outcome.done_whole());
        EXPECT_EQ(sha256_hex(read_file(outcome.target)), row["sha256"]);
    }
    EXPECT_EQ(listed.size(), rows) << "files listed that the manifest does not name";
    // The count is the same for all three images, so a row added to or removed from one manifest
    // needs the same change in the others and here.
    EXPECT_EQ(rows, 46u);
    fs::remove_all(target);
}

// Turns "lost12.img" into "lost12", because GoogleTest accepts only letters, digits and
// underscores in a parameter name.
INSTANTIATE_TEST_SUITE_P(Images, FatLostFilesTest, ::testing::Values("lost12.img", "lost16.img", "lost32.img"),
                         [](const auto& info) { return info.param.substr(0, info.param.find('.')); });

}  // namespace
}  // namespace tallowin::testing
