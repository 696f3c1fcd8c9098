// The images made by mkfs.exfat and exfat-fuse: every deleted file is listed
// in its folder, every intact one comes back byte for byte, and the files
// whose clusters later files took are not rated intact.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/file_dispatch.h"
#include "commands/scan_command.h"
#include "support/manifest.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

namespace fs = std::filesystem;

// Runs the scan command on prepared exFAT images and holds the result against each image's
// manifest. The scan fills session.FoundFiles, and each manifest row is looked up there by folder
// and name: a live row must have no finding, a deleted one must match in size and origin. Rows
// marked intact are also recovered to a temporary folder and compared by SHA-256.
class ExfatFixtureTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ExfatFixtureTest, EveryDeletedFileIsListedAndEveryIntactOneComesBackWhole) {
    const std::string image = "exfat/" + GetParam();
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', fixture_path(image));
    ASSERT_EQ(session.DriveList[0].file_system, FileSystem::exfat);
    run_scan_command(session);
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    const fs::path target = fs::temp_directory_path() / ("tallowin-exfat-fixture-" + std::to_string(::getpid()));
    fs::remove_all(target);
    fs::create_directories(target);

    int deleted = 0;
    for (const auto& row : read_manifest(fixture_path(image + ".manifest.tsv"))) {
        const FileInfo* match = nullptr;
        for (int32_t i = 0; i < session.FoundCount; ++i) {
            const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
            // The search does not stop at a match, so of two findings with the same folder and
            // name the last is used.
            if (file.path.str() == "C:" + row["folder"] && file.name.str() == row["name"]) match = &file;
        }
        SCOPED_TRACE(row["folder"] + row["name"]);
        if (row["state"] == "live") {
            EXPECT_EQ(match, nullptr);
            continue;
        }
        ++deleted;
        ASSERT_NE(match, nullptr);
        EXPECT_EQ(match->size, std::stoll(row["size"]));
        EXPECT_EQ(match->origin,
                  row["in_deleted_folder"] == "1" ? FindingOrigin::deleted_folder : FindingOrigin::folder);
        if (row["intact"] != "1") {
            EXPECT_LT(match->status, 100);
            continue;
        }
        EXPECT_EQ(match->status, 100);
        FileInfo copy = *match;
        // Numbered names keep files of the same name from different folders apart.
        const fs::path out = target / ("file" + std::to_string(deleted));
        EXPECT_TRUE(recover_to_place(session, copy, out.string()).done_whole());
        EXPECT_EQ(file_sha256(out), row["sha256"]);
    }
    // Without this, a manifest with no deleted rows would pass with nothing checked.
    EXPECT_GT(deleted, 10);
    fs::remove_all(target);
}

INSTANTIATE_TEST_SUITE_P(Images, ExfatFixtureTest, ::testing::Values("exfat4k.img", "exfat128k.img", "exfat512.img"),
                         [](const auto& info) { return info.param.substr(0, info.param.find('.')); });

}  // namespace
}  // namespace tallowin::testing
