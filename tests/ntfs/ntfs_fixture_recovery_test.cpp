// The images that ntfs-3g wrote and deleted into: every intact deleted file
// comes back byte for byte (compressed units decoded by our LZNT1 decoder
// against the originals ntfs-3g compressed, sparse and fragmented files
// included), and a wipe zeroes exactly one record.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <unistd.h>

#include <gtest/gtest.h>

#include "disk/le.h"
#include "commands/file_dispatch.h"
#include "core/output_file.h"
#include "commands/scan_command.h"
#include "commands/undelete_command.h"
#include "support/manifest.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

namespace fs = std::filesystem;

struct TargetFolder {
    fs::path path;
    TargetFolder() {
        // A parameterised test's name holds a "/": one folder, not two.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '-');
        path = fs::temp_directory_path() / ("tallowin-ntfs-" + std::to_string(::getpid()) + "-" + test);
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TargetFolder() { fs::remove_all(path); }
};

// A recovered file's bytes; empty files included.
std::vector<std::byte> recovered_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::byte> bytes;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) bytes.push_back(static_cast<std::byte>(*it));
    return bytes;
}

// The findings of records' unnamed streams, by record number.
std::map<int32_t, FileInfo> findings(const Session& session) {
    std::map<int32_t, FileInfo> by_record;
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        if (file.stream == 0) by_record[file.entry_id] = file;
    }
    return by_record;
}

class NtfsFixtureRecoveryTest : public ::testing::TestWithParam<std::string> {};

TEST_P(NtfsFixtureRecoveryTest, EveryIntactDeletedFileComesBackByteForByte) {
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', fixture_path("ntfs/" + GetParam()));
    run_scan_command(session);
    const auto found = findings(session);
    TargetFolder target;
    int recovered = 0;
    for (const ManifestRow& row : read_manifest(fixture_path("ntfs/" + GetParam() + ".manifest.tsv"))) {
        if (row["state"] != "deleted") continue;
        SCOPED_TRACE(row["name"]);
        const auto file = found.find(std::stoi(row["record"]));
        ASSERT_NE(file, found.end());
        if (row["intact"] != "1") {
            // victim.bin's clusters partly belong to a live file now, which the
            // rating sees; the deleted fillers were rewritten by a file that
            // is deleted too, so their clusters are free and nothing tells.
            if (row["name"] == "victim.bin") {
                EXPECT_LT(file->second.status, 100);
            }
            continue;
        }
        // Through the undelete command's dispatch, as a user's run goes.
        session.target_folder = target.path.string();
        std::string folder;
        const std::string out = undelete_destination(session.target_folder, file->second.path.view(),
                                                     file->second.name.view(), false, folder);
        host.lines.clear();
        FileInfo finding = file->second;
        const FileOutcome outcome = undelete_file(session, finding, false);
        ASSERT_TRUE(fs::exists(out));
        EXPECT_EQ(sha256_hex(recovered_bytes(out)), row["sha256"]) << row["kind"];
        EXPECT_EQ(host.texts().back(), " Undeleted successfully: " + out);
        EXPECT_TRUE(outcome.done_whole());
        ++recovered;
    }
    EXPECT_GT(recovered, 0);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsFixtureRecoveryTest,
                         ::testing::Values("ntfs4k.img", "ntfs512.img", "ntfs64k.img", "ntfs256.img", "ntfsext.img"));

// One run over the findings of two volumes of different geometry keeps each
// volume's MFT for its own findings only, and keeps nothing after the run.
TEST(NtfsFixtureRecoveryRun, RecoversTheIntactFilesOfTwoVolumesInOneRun) {
    RecordingHost host;
    Session session(host);
    Workspace workspace(session);
    const std::map<char, std::string> images = {{'c', "ntfs4k.img"}, {'d', "ntfs512.img"}};
    for (const auto& [letter, image] : images) add_file_drive(session, letter, fixture_path("ntfs/" + image));
    run_scan_command(session);
    std::map<std::pair<char, int32_t>, std::string> expected;  // (letter, record) -> sha256
    for (const auto& [letter, image] : images)
        for (const ManifestRow& row : read_manifest(fixture_path("ntfs/" + image + ".manifest.tsv")))
            if (row["state"] == "deleted" && row["intact"] == "1") expected[{letter, std::stoi(row["record"])}] = row["sha256"];
    for (FileInfo& file : session.findings())
        file.checked = file.stream == 0 && expected.count({file.letter, file.entry_id}) > 0;
    TargetFolder target;
    session.target_folder = target.path.string();

    run_undelete_command(workspace);

    ASSERT_EQ(workspace.results.size(), expected.size());
    std::set<int32_t> drives;
    for (const BatchResult& result : workspace.results) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(result.index)];
        SCOPED_TRACE(std::string(1, file.letter) + " " + file.name.str());
        drives.insert(file.drive_index);
        EXPECT_TRUE(result.outcome.done_whole());
        EXPECT_EQ(sha256_hex(recovered_bytes(result.outcome.target)), (expected[{file.letter, file.entry_id}]));
    }
    EXPECT_EQ(drives.size(), 2u);
    EXPECT_FALSE(session.batch_states.active());
    EXPECT_EQ(session.batch_states.find(0), nullptr);
}

// Every stream of a deleted record is a finding of its own, named
// NAME:STREAM, and comes back byte for byte as NAME_STREAM: resident,
// non-resident and compressed. A live file's stream is no finding.
TEST(NtfsFixtureStreams, EveryStreamOfADeletedRecordIsListedAndComesBack) {
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', fixture_path("ntfs/ntfsstreams.img"));
    run_scan_command(session);
    std::map<std::pair<int32_t, std::string>, FileInfo> found;
    for (const FileInfo& file : session.findings()) {
        EXPECT_EQ(file.origin, file.stream == 0 ? FindingOrigin::folder : FindingOrigin::stream) << file.name.str();
        EXPECT_EQ(file.name.str().find(':') != std::string::npos, file.stream != 0) << file.name.str();
        found[{file.entry_id, file.name.str()}] = file;
    }
    TargetFolder target;
    session.target_folder = target.path.string();
    std::size_t deleted = 0;
    for (const ManifestRow& row : read_manifest(fixture_path("ntfs/ntfsstreams.img.manifest.tsv"))) {
        SCOPED_TRACE(row["name"]);
        const auto file = found.find({std::stoi(row["record"]), row["name"]});
        if (row["state"] != "deleted") {
            EXPECT_EQ(file, found.end());
            continue;
        }
        ++deleted;
        ASSERT_NE(file, found.end());
        EXPECT_EQ(file->second.size, std::stoll(row["size"]));
        EXPECT_EQ(file->second.status, 100);
        FileInfo finding = file->second;
        const FileOutcome outcome = undelete_file(session, finding, false);
        EXPECT_TRUE(outcome.done_whole());
        std::string expected_name = row["name"];
        std::replace(expected_name.begin(), expected_name.end(), ':', '_');
        EXPECT_EQ(fs::path(outcome.target).filename().string(), expected_name);
        EXPECT_EQ(sha256_hex(recovered_bytes(outcome.target)), row["sha256"]) << row["kind"];
    }
    EXPECT_EQ(found.size(), deleted);
    EXPECT_EQ(deleted, 8u);
}

struct WipeCase {
    std::string image;
    int32_t record;
};

class NtfsFixtureWipeTest : public ::testing::TestWithParam<WipeCase> {};

TEST_P(NtfsFixtureWipeTest, AWipedRecordLeavesTheListingAndNothingElseChanges) {
    const WipeCase& wipe = GetParam();
    const Image image = load_image(fixture_path("ntfs/" + wipe.image));
    const std::vector<std::byte> before = *image;
    RecordingHost host;
    Session session(host);
    add_memory_drive(session, 'c', image);
    run_scan_command(session);
    auto found = findings(session);
    ASSERT_TRUE(found.count(wipe.record));
    FileInfo file = found[wipe.record];
    host.lines.clear();
    EXPECT_TRUE(wipe_file(session, file).done_whole());
    EXPECT_EQ(host.texts().back(), " Wiped successfully: " + file.name.str() + " .");

    // The MFT of these images is one run: the record lies whole at its place.
    const int64_t cluster = static_cast<int64_t>(u16le(before, 0x0B)) * u8(before, 0x0D);
    const int64_t start = file.entry_cluster * cluster + file.entry_offset;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto at = static_cast<int64_t>(i);
        if (at >= start && at < start + 1024)
            ASSERT_EQ((*image)[i], std::byte{0}) << at;
        else
            ASSERT_EQ((*image)[i], before[i]) << at;
    }
    run_scan_command(session);
    const auto after = findings(session);
    EXPECT_FALSE(after.count(wipe.record));
    EXPECT_EQ(after.size(), found.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsFixtureWipeTest,
                         ::testing::Values(WipeCase{"ntfs4k.img", 76}, WipeCase{"ntfs4k.img", 74},
                                           WipeCase{"ntfs512.img", 67}, WipeCase{"ntfs64k.img", 68},
                                           WipeCase{"ntfs256.img", 67}));

}  // namespace
}  // namespace tallowin::testing
