// The images made by mkfs.vfat and mtools: the scan lists exactly the
// deleted files those tools left behind.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/date_time.h"
#include "commands/scan_command.h"
#include "support/manifest.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

// How the list names a file: its long name, or for an 8.3-only name the name
// as written, with the deletion mark shown as "_".
std::string listed_name(const ManifestRow& row) {
    std::string name = row["name"];
    if (row["short_only"] == "0") return name;
    // An all-lower-case name is kept upper case with the entry's case flags,
    // and shown as it was written.
    return "_" + name.substr(1);
}

// Dates the file system cannot hold (past 2050) are shown as no date.
std::string listed_modified(const ManifestRow& row) {
    const std::string& date = row["modified"];
    if (std::stoi(date.substr(0, 4)) > 2050) return "1899-12-30 00:00";
    return date.substr(0, 16);
}

class FatFixtureTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FatFixtureTest, ListsExactlyTheDeletedFilesTheToolsLeft) {
    const std::string image = GetParam();
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', fixture_path("fat/" + image));
    run_scan_command(session);

    std::multiset<std::string> expected, listed;
    std::map<std::string, const ManifestRow*> rows;
    const auto manifest = read_manifest(fixture_path("fat/" + image + ".manifest.tsv"));
    for (const auto& row : manifest) {
        if (row["state"] != "deleted" || row["size"] == "0" || row["reachable"] != "1") continue;
        const std::string key = "C:" + row["folder"] + listed_name(row) + " " + row["size"] + " " + listed_modified(row);
        expected.insert(key);
        rows[key] = &row;
    }
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        const std::string key = file.path.str() + file.name.str() + " " + std::to_string(file.size) + " " +
                                format_list_date(file.modified);
        listed.insert(key);
        // An intact file's first cluster is still free, so it rates above
        // 0; a file whose first cluster was taken again rates 0.
        if (const auto row = rows.find(key); row != rows.end()) {
            EXPECT_EQ(std::stoll((*row->second)["first_cluster"]), file.first_cluster) << key;
            if ((*row->second)["intact"] == "1") {
                EXPECT_GT(file.status, 0) << key;
            }
            if ((*row->second)["name"] == "Overwritten later.txt") {
                EXPECT_EQ(file.status, 0) << key;
            }
        }
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(host.texts().back(), " Files with potentially recoverable content: " + std::to_string(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Images, FatFixtureTest, ::testing::Values("fat12.img", "fat16.img", "fat32.img"));

}  // namespace
}  // namespace tallowin::testing
