// The images made by mkntfs and deleted into by ntfs-3g: the scan lists
// exactly the deleted files the manifest names, each under its folder path,
// with its size, dates and a rating that tells files whose clusters were
// taken since from files whose clusters are untouched.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ntfs/ntfs_time.h"
#include "core/date_time.h"
#include "commands/scan_command.h"
#include "support/manifest.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

struct FixtureImage {
    std::string file;
    int64_t cluster_size;
    int64_t mft_lcn;
    // Records rated below 100: 2 of victim.bin's 4 clusters belong to the
    // live reuser.bin now.
    std::map<int32_t, int> reduced_ratings;
    // Records whose $STANDARD_INFORMATION time at 0x10 is not the creation time.
    std::map<int32_t, int64_t> modified;
    // The deleted files' named streams, "NAME:STREAM", in scan order.
    std::vector<std::string> streams;
};

// The clock of the script's phases, as FILETIMEs.
constexpr int64_t kPhaseA = 132593079670000000;
constexpr int64_t kPhaseC = 132702090110000000;

class NtfsFixtureTest : public ::testing::TestWithParam<FixtureImage> {};

TEST_P(NtfsFixtureTest, ListsTheDeletedFilesOfTheManifest) {
    const FixtureImage& image = GetParam();
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', fixture_path("ntfs/" + image.file));
    run_scan_command(session);

    // The manifest names each file once; its named streams are findings of
    // their own, checked below.
    std::map<int32_t, const FileInfo*> listed;
    std::vector<const FileInfo*> streams;
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        if (file.stream != 0) {
            streams.push_back(&file);
            continue;
        }
        EXPECT_TRUE(listed.emplace(file.entry_id, &file).second) << "record listed twice: " << file.entry_id;
    }
    const DriveInfo& drive = session.DriveList.front();
    std::map<int32_t, const FolderInfo*> folders;
    for (int32_t i = 0; i < drive.folder_count; ++i) folders[drive.folders[static_cast<std::size_t>(i)].id] = &drive.folders[static_cast<std::size_t>(i)];

    std::size_t deleted = 0;
    for (const ManifestRow& row : read_manifest(fixture_path("ntfs/" + image.file + ".manifest.tsv"))) {
        const int32_t record = std::stoi(row["record"]);
        SCOPED_TRACE(row["name"]);
        const auto found = listed.find(record);
        if (row["state"] == "live") {
            EXPECT_EQ(found, listed.end()) << "a live file is listed";
            continue;
        }
        ++deleted;
        ASSERT_NE(found, listed.end()) << "a deleted file is missing";
        const FileInfo& file = *found->second;
        EXPECT_EQ(file.name.str(), row["name"]);
        EXPECT_EQ(file.path.str(), "C:" + row["folder"]);
        EXPECT_EQ(file.size, std::stoll(row["size"]));
        EXPECT_DOUBLE_EQ(file.created, ntfs_date_time(kPhaseA));
        const auto modified = image.modified.find(record);
        EXPECT_DOUBLE_EQ(file.modified, ntfs_date_time(modified == image.modified.end() ? kPhaseA : modified->second));
        EXPECT_EQ(format_iso_date(file.created), "2021-03-04T05:06:07");
        // The record's place on the volume, as a wipe will use it; the MFT
        // of these images is one run.
        EXPECT_EQ(file.entry_cluster * image.cluster_size + file.entry_offset,
                  image.mft_lcn * image.cluster_size + int64_t{record} * 1024);

        const auto reduced = image.reduced_ratings.find(record);
        if (row["intact"] == "1") {
            EXPECT_EQ(file.status, 100);
        } else if (reduced != image.reduced_ratings.end()) {
            EXPECT_EQ(file.status, reduced->second);
        } else {
            // Rewritten by a file that was deleted in its turn: the clusters
            // are free again, but the later record claims them.
            EXPECT_EQ(file.status, 0);
        }
        const auto folder = folders.find(file.folder_id);
        if (file.folder_id != 5) {
            ASSERT_NE(folder, folders.end());
            EXPECT_EQ(folder->second->deleted, row["in_deleted_folder"] == "1");
        }
    }
    EXPECT_EQ(listed.size(), deleted) << "files listed that the manifest does not name";
    std::vector<std::string> stream_names;
    for (const FileInfo* stream : streams) {
        const auto file = listed.find(stream->entry_id);
        ASSERT_NE(file, listed.end()) << "a stream of a record that is no finding: " << stream->name.str();
        EXPECT_EQ(stream->path.str(), file->second->path.str());
        stream_names.push_back(stream->name.str());
    }
    EXPECT_EQ(stream_names, image.streams);
    EXPECT_EQ(host.texts().back(),
              " Files with potentially recoverable content: " + std::to_string(deleted + streams.size()));
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsFixtureTest,
                         ::testing::Values(FixtureImage{"ntfs4k.img", 4096, 4, {{93, 50}}, {{95, kPhaseC}},
                                                        {"with_stream.bin:thumbnail", "with_stream.bin:Zone.Identifier"}},
                                           FixtureImage{"ntfs512.img", 512, 32, {}, {}, {}},
                                           FixtureImage{"ntfs64k.img", 65536, 2, {}, {}, {}},
                                           FixtureImage{"ntfs256.img", 256, 64, {}, {}, {}},
                                           FixtureImage{"ntfsext.img", 512, 32, {}, {}, {}}),
                         [](const auto& info) { return info.param.file.substr(0, info.param.file.find('.')); });

}  // namespace
}  // namespace tallowin::testing
