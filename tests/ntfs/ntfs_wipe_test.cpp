// Zeroing a deleted file's record on composed volumes: only that record, only
// while it is still the deleted record the scan found, wherever the MFT's
// fragments put its halves.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_wipe.h"
#include "ntfs_test_support.h"
#include "commands/scan_command.h"
#include "core/services.h"

namespace tallowin {
namespace {

using namespace testing;

// Composes NTFS images in memory, scans them for a deleted file, hands the entry found to
// wipe_ntfs_file and checks the bytes and the log line that result. WipeVolume scans in its
// constructor and shares its image with the session's drive, so a write through the drive shows in
// the test's own pointer. A test that compares contents therefore copies the image after the scan
// and after its own changes, but before the wipe. The last test checks the placement arithmetic
// without wiping.
constexpr int32_t kRecord = 40;

// A volume with one deleted file, scanned, its image at hand.
struct WipeVolume {
    // Declared before the session, which is built from it, so that it exists first and outlives
    // it.
    RecordingHost host;
    Session session{host};
    Image image;
    FileInfo file;
    int64_t record_offset = 0;

    explicit WipeVolume(NtfsImageBuilder& builder, int32_t record = kRecord)
        : WipeVolume(with_deleted_file(builder, record), builder.record_offset(record)) {}
    // A built image, with the deleted file's record at `offset`.
    WipeVolume(ByteVector built, int64_t offset) {
        image = std::make_shared<ByteVector>(std::move(built));
        record_offset = offset;
        add_memory_drive(session, 'c', image);
        session.CurrentDrive = 0;
        scan_drive(session);
        // Anything but a single find leaves the entry at its defaults, which is what the entry_id
        // assertions ahead of a wipe catch.
        if (session.FoundCount == 1) file = session.FoundFiles[0];
        // Drops the scan's messages, so that the last line a test reads comes from the wipe.
        host.lines.clear();
    }
    static ByteVector with_deleted_file(NtfsImageBuilder& builder, int32_t record) {
        builder.record(record).times(kCreated, kChanged).file_name(5, u"gone.txt").resident_data(bytes_of("secret"));
        return builder.build();
    }
    std::vector<FileInfo> rescan() {
        // Found entries and folders are cleared first, or the first scan's results would still
        // count and a wiped file would seem to be there.
        session.FoundCount = 0;
        session.FoundFiles.clear();
        clear_folders(session.current_drive());
        scan_drive(session);
        return {session.FoundFiles.begin(), session.FoundFiles.begin() + session.FoundCount};
    }
};

TEST(NtfsWipe, ZeroesTheRecordAndNothingElse) {
    NtfsImageBuilder builder;
    WipeVolume volume(builder);
    ASSERT_EQ(volume.file.entry_id, kRecord);
    // Copies the bytes, not the shared pointer; a copied pointer would see the wipe too and the
    // comparison would prove nothing.
    const ByteVector before = *volume.image;
    ASSERT_TRUE(wipe_ntfs_file(volume.session, volume.file).done_whole());
    EXPECT_EQ(volume.host.texts().back(), " Wiped successfully: gone.txt .");
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto at = static_cast<int64_t>(i);
        const bool in_record = at >= volume.record_offset && at < volume.record_offset + 1024;
        ASSERT_EQ((*volume.image)[i], in_record ? std::byte{0} : before[i]) << at;
    }
    EXPECT_TRUE(volume.rescan().empty());
}

TEST(NtfsWipe, FindsTheSecondHalfOfARecordInTheNextMftFragment) {
    // 512-byte clusters: record 10 takes MFT clusters 20 and 21, and the
    // MFT's first fragment ends after cluster 20.
    NtfsGeometry geometry;
    geometry.sectors_per_cluster = 1;
    geometry.clusters = 1024;
    // The pairs are first cluster and length. Clusters 0 to 20 of the MFT lie at 40 to 60 and
    // cluster 21 opens the second fragment at 100, so record 10, at byte 10240 of the MFT, has its
    // halves at 60 * 512 and 100 * 512.
    geometry.mft_fragments = {{40, 21}, {100, 107}};
    NtfsImageBuilder builder(geometry);
    WipeVolume volume(builder, 10);
    ASSERT_EQ(volume.file.entry_id, 10);
    // The recorded place is that of the first half; the second lies 40 clusters further on and
    // can't be reached by adding 512.
    EXPECT_EQ(volume.file.entry_cluster * 512 + volume.file.entry_offset, 60 * 512);
    const ByteVector before = *volume.image;
    ASSERT_TRUE(wipe_ntfs_file(volume.session, volume.file).done_whole());
    EXPECT_EQ(volume.host.texts().back(), " Wiped successfully: gone.txt .");
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto at = static_cast<int64_t>(i);
        const bool in_record = (at >= 60 * 512 && at < 61 * 512) || (at >= 100 * 512 && at < 101 * 512);
        ASSERT_EQ((*volume.image)[i], in_record ? std::byte{0} : before[i]) << at;
    }
    EXPECT_TRUE(volume.rescan().empty());
}

TEST(NtfsWipe, ZeroesTheExtensionRecordsThatStillBelongToTheFile) {
    // Record 40 keeps its name in extension record 41 and the end of its
    // runs in 42. Its attribute list also names 43 (given to another file
    // since: its base reference has another sequence number), 44 (in use)
    // and 45 (whose base is record 77 now); those stay as they are.
    NtfsImageBuilder b;
    // The first three numbers of an entry are the attribute type, the first cluster it covers and
    // the record holding it: {0x80, 2, 42, 0} says that the data from cluster 2 on is described in
    // record 42.
    b.record(40).times(kCreated, kChanged).add(resident_attribute(0x20, attribute_list_value({
        {0x10, 0, 40, 0}, {0x20, 0, 40, 1}, {0x30, 0, 41, 0}, {0x80, 0, 40, 2}, {0x80, 2, 42, 0},
        {0x80, 3, 43, 0}, {0x80, 4, 44, 0}, {0x80, 5, 45, 0}})));
    b.record(40).add(b.non_resident_data({{100, 2}}, 3 * 4096));
    b.record(41).file_name(5, u"gone.txt");
    NonResidentOptions tail;
    tail.first_vcn = 2;
    b.record(42).add(b.non_resident_data({{200, 1}}, 0, tail));
    for (const int32_t other : {43, 44, 45}) b.record(other).file_name(5, u"other.txt");
    b.record(44).in_use();
    ByteVector image = b.build();
    const auto offset = [&](int32_t record) { return static_cast<std::size_t>(b.record_offset(record)); };
    // NTFS counted record 40's sequence number up from 4 to 5 when it freed
    // it; its extension records name it as it was while the file lived (4),
    // or as it is (5).
    write_le<uint16_t>(image, offset(40) + ntfs_record::kSequenceNumber, 5);
    // A base reference keeps the record number in its low 48 bits and the sequence number in the
    // top 16, so record 40 with sequence 4 is 0x0004000000000028. Records 43, 44 and 45 each fail
    // one test alone: the sequence, the in-use flag, the base record.
    const std::pair<int32_t, uint64_t> bases[] = {{41, 40 | uint64_t{4} << 48}, {42, 40 | uint64_t{5} << 48},
                                                  {43, 40 | uint64_t{3} << 48}, {44, 40 | uint64_t{4} << 48},
                                                  {45, 77 | uint64_t{4} << 48}};
    // These are header fields; NTFS keeps its fixup values in the last two bytes of each sector,
    // so patching the built image leaves them valid.
    for (const auto& [record, base] : bases) write_le<uint64_t>(image, offset(record) + ntfs_record::kBaseRecord, base);

    WipeVolume volume(image, b.record_offset(40));
    ASSERT_EQ(volume.file.entry_id, 40);
    // The name is stored only in record 41, so this shows that the scan followed the attribute
    // list.
    ASSERT_EQ(volume.file.name.str(), "gone.txt");
    const ByteVector before = *volume.image;
    ASSERT_TRUE(wipe_ntfs_file(volume.session, volume.file).done_whole());
    EXPECT_EQ(volume.host.texts().back(), " Wiped successfully: gone.txt .");
    const auto wiped = [&](std::size_t at) {
        for (const int32_t record : {40, 41, 42})
            if (at >= offset(record) && at < offset(record) + 1024) return true;
        return false;
    };
    for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ((*volume.image)[i], wiped(i) ? std::byte{0} : before[i]) << i;
    EXPECT_TRUE(volume.rescan().empty());
}

// One change to a scanned volume that has to stop the wipe. The reason is the middle of the
// expected log line; what becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct RefusedWipe {
    const char* what;
    std::function<void(WipeVolume&)> change;
    std::string reason;
};

class NtfsWipeRefuses : public ::testing::TestWithParam<RefusedWipe> {};

TEST_P(NtfsWipeRefuses, WritesNothingAndSaysWhy) {
    NtfsImageBuilder builder;
    WipeVolume volume(builder);
    ASSERT_EQ(volume.file.entry_id, kRecord);
    GetParam().change(volume);
    const ByteVector before = *volume.image;
    const FileOutcome outcome = wipe_ntfs_file(volume.session, volume.file);
    EXPECT_TRUE(*volume.image == before);
    EXPECT_EQ(volume.host.texts().back(), " Error: nothing was wiped, " + GetParam().reason + ": gone.txt");
    EXPECT_EQ(outcome.kind, OutcomeKind::not_done);
}

void set_u16(WipeVolume& v, std::size_t field, uint16_t value) {
    write_le<uint16_t>(*v.image, static_cast<std::size_t>(v.record_offset) + field, value);
}

// Two cases leave the image alone and alter the entry: adding 1024 to its offset points it one
// record too far, and cluster 0 stands for no place at all. The others edit the record on the
// volume.
INSTANTIATE_TEST_SUITE_P(
    Cases, NtfsWipeRefuses,
    ::testing::Values(
        RefusedWipe{"record_in_use_again",
                    [](WipeVolume& v) { set_u16(v, ntfs_record::kFlags, ntfs_record::kFlagInUse); },
                    "its record is in use again"},
        RefusedWipe{"record_renumbered",
                    [](WipeVolume& v) {
                        write_le<uint32_t>(*v.image, static_cast<std::size_t>(v.record_offset) + ntfs_record::kRecordNumber, 41);
                    },
                    "the record at its place is record 41, not 40"},
        RefusedWipe{"no_longer_a_file_record",
                    [](WipeVolume& v) { (*v.image)[static_cast<std::size_t>(v.record_offset)] = std::byte{'B'}; },
                    "its record no longer begins with \"FILE\""},
        RefusedWipe{"place_differs_from_the_mft",
                    [](WipeVolume& v) { v.file.entry_offset += 1024; },
                    "its record no longer lies where the scan found it"},
        RefusedWipe{"no_place_recorded", [](WipeVolume& v) { v.file.entry_cluster = 0; },
                    "the scan found no place for its record"},
        // Given to another file since the scan, which was deleted in turn:
        // NTFS counted the sequence number up when it freed the record.
        RefusedWipe{"record_reused_and_freed_again",
                    [](WipeVolume& v) { set_u16(v, ntfs_record::kSequenceNumber, v.file.entry_sequence + 1); },
                    "its record was given to another file since the scan"},
        RefusedWipe{"record_holds_another_name",
                    [](WipeVolume& v) {
                        const ByteVector old_name = {std::byte{'g'}, std::byte{0}, std::byte{'o'}, std::byte{0}};
                        auto& image = *v.image;
                        const auto begin = image.begin() + v.record_offset;
                        // Looks for the UTF-16 bytes of "go" inside the record; changing the g to
                        // n turns gone.txt into none.txt.
                        const auto at = std::search(begin, begin + 1024, old_name.begin(), old_name.end());
                        // Keeps the write below off the end position. A failure leaves just this
                        // lambda, so the calling test runs on but is marked as failed.
                        ASSERT_NE(at, begin + 1024);
                        *at = std::byte{'n'};
                    },
                    "its record now holds the name \"none.txt\""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(NtfsWipe, ZeroesARecordOnClustersSmallerThanABlock) {
    NtfsGeometry geometry;  // as mkntfs -s 256 -c 256 makes it
    geometry.bytes_per_sector = 256;
    // A 1024-byte record now spans four clusters, and a 512-byte block covers two.
    geometry.sectors_per_cluster = 1;
    geometry.clusters = 2048;
    geometry.mft_lcn = 16;
    NtfsImageBuilder builder(geometry);
    WipeVolume volume(builder);
    ASSERT_EQ(volume.file.entry_id, kRecord);
    ASSERT_TRUE(wipe_ntfs_file(volume.session, volume.file).done_whole());
    EXPECT_EQ(volume.host.texts().back(), " Wiped successfully: gone.txt .");
    for (int64_t i = 0; i < 1024; ++i)
        ASSERT_EQ((*volume.image)[static_cast<std::size_t>(volume.record_offset + i)], std::byte{0}) << i;
    EXPECT_TRUE(volume.rescan().empty());
}

TEST(NtfsWipe, ARefusedWriteIsAnError) {
    NtfsImageBuilder builder;
    WipeVolume volume(builder);
    // Maps the same image again without write access. This has to wait until the scan is done,
    // because WipeVolume's constructor maps the letter itself.
    volume.session.platform.map_memory('c', volume.image, /*read_only=*/true);
    const ByteVector before = *volume.image;
    const FileOutcome outcome = wipe_ntfs_file(volume.session, volume.file);
    EXPECT_TRUE(*volume.image == before);
    EXPECT_TRUE(volume.host.texts().back().starts_with(" Error: the volume refused the write"));
    EXPECT_TRUE(volume.host.texts().back().ends_with(": gone.txt"));
    EXPECT_EQ(outcome.kind, OutcomeKind::not_done);
}

TEST(NtfsWipe, ARecordsPlaceComesFromTheVolumesOwnClusterSize) {
    NtfsImageBuilder builder;  // 4096-byte clusters
    OpenVolume open(builder.build());
    ASSERT_TRUE(open.loaded);
    // 5000 * 4096 + 2048 = 20482048.
    EXPECT_EQ(ntfs_record_position(open.volume, 5000, 2048), 20482048);
    // Record 41 begins at byte 41984 of the MFT, 1024 bytes into its cluster 10, so both 512-byte
    // halves lie in one cluster, one after the other.
    const auto blocks = ntfs_record_blocks(open.volume, 41);
    EXPECT_EQ(blocks, (std::vector<int64_t>{builder.record_offset(41), builder.record_offset(41) + 512}));
}

}  // namespace
}  // namespace tallowin
