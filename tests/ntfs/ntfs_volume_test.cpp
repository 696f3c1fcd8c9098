// The record layer on composed volumes: where records lie for each geometry,
// what makes a volume unusable, and the MFT continued through its own
// attribute list.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "ntfs/ntfs_free_space.h"
#include "ntfs/ntfs_names.h"
#include "ntfs/ntfs_rating.h"
#include "ntfs_test_support.h"
#include "commands/scan_command.h"
#include "core/services.h"

namespace tallowin {
namespace {

using namespace testing;

// Records 7 to 63 each carry their own number as their name.
NtfsImageBuilder numbered_records(NtfsGeometry geometry) {
    // The geometry is moved into the builder, so the loop reads the record count back from
    // builder.geometry(). Two digits are written by hand, which holds for counts up to 100: record
    // 7 becomes "rec07", record 37 "rec37".
    NtfsImageBuilder builder(std::move(geometry));
    for (int32_t n = 7; n < builder.geometry().mft_records; ++n)
        builder.record(n).in_use().file_name(5, std::u16string(u"rec") + char16_t(u'0' + n / 10) + char16_t(u'0' + n % 10));
    return builder;
}

std::string name_of(const ByteVector& record) { return wide_to_ansi(choose_record_name(record).name); }

// Record 37 starts 37 times the record size into the MFT. Each case splits that distance into
// whole clusters and a rest: 37 * 1024 = 37888 is 9 clusters of 4096 and 1024 bytes, or 74
// clusters of 512 and nothing.
TEST(ReadFileRecord, LocatesRecordsForEachGeometry) {
    struct Case {
        const char* what;
        uint16_t bytes_per_sector;
        // Values up to 128 are a plain count. Above that the byte is a negative exponent: 0xF8 is
        // -8, so 2^8 sectors of 512 bytes make 128 KiB.
        uint8_t sectors_per_cluster;
        // Positive values count clusters per record, negative ones give a power of two in bytes: 2
        // with 512-byte clusters and -10 with any cluster size both mean 1024.
        int8_t record_size_code;
        int32_t record;
        int32_t record_size;
        int64_t lcn_after_mft;
        int32_t offset;
    };
    const Case cases[] = {
        {"4 KiB clusters, 0xF6: four records a cluster", 512, 8, -10, 37, 1024, 9, 1024},
        {"512-byte clusters, 0x02: two clusters a record", 512, 1, 2, 37, 1024, 74, 0},
        // Byte 0x40 may give the size in bytes even when a record spans clusters.
        {"512-byte clusters, 0xF6", 512, 1, -10, 37, 1024, 74, 0},
        {"64 KiB clusters: 64 records a cluster", 512, 128, -10, 37, 1024, 0, 37 * 1024},
        // From 128 KiB on, byte 0x0D holds a negative power of two too.
        {"128 KiB clusters, 0xF8", 512, 0xF8, -10, 37, 1024, 0, 37 * 1024},
        {"4 KiB sectors and clusters", 4096, 1, -10, 37, 1024, 9, 1024},
        {"4 KiB records", 512, 8, -12, 37, 4096, 37, 0},
        {"2 KiB clusters, 0x01", 512, 4, 1, 37, 2048, 37, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NtfsGeometry geometry;
        geometry.bytes_per_sector = c.bytes_per_sector;
        geometry.sectors_per_cluster = c.sectors_per_cluster;
        geometry.record_size_code = c.record_size_code;
        // Large clusters get a short volume to keep the image small: 16 clusters of 128 KiB are
        // already 2 MiB. The others need room for 64 records, which take 128 clusters when a
        // record spans two.
        geometry.clusters = c.sectors_per_cluster >= 128 ? 16 : 400;
        const NtfsImageBuilder builder = numbered_records(geometry);
        OpenVolume open(builder.build());
        ASSERT_TRUE(open.loaded);
        EXPECT_EQ(open.volume.RecordSize, c.record_size);
        EXPECT_EQ(open.volume.RecordCount, 64);
        RecordLocation where;
        const ByteVector record = open.record(c.record, &where);
        EXPECT_EQ(name_of(record), "rec37");
        EXPECT_EQ(where.lcn, builder.geometry().mft_lcn + c.lcn_after_mft);
        EXPECT_EQ(where.offset, c.offset);
        // The builder's own byte position checks the location as a whole, so an error shared by
        // the two expected columns of the table would still show.
        EXPECT_EQ(where.lcn * builder.cluster_size() + where.offset, builder.record_offset(c.record));
        EXPECT_TRUE(open.drive.host.lines.empty());
    }
}

TEST(ReadFileRecord, NumbersOutsideTheMftAreAbsent) {
    OpenVolume open(numbered_records({}).build());
    ASSERT_TRUE(open.loaded);
    EXPECT_FALSE(open.record(63).empty());
    EXPECT_TRUE(open.record(64).empty());  // RecordCount
    EXPECT_TRUE(open.record(-1).empty());
    // At 1 KiB a record this number's byte offset is far past 32 bits, so it must be refused
    // before any narrow arithmetic can wrap it.
    EXPECT_TRUE(open.record(INT32_MAX).empty());
}

TEST(ReadFileRecord, RecordsThatAreNotSoundAreAbsent) {
    NtfsImageBuilder builder = numbered_records({});
    // A 1 KiB record has two 512-byte blocks, so its array is three words: 1020 + 6 = 1026, two
    // bytes too many.
    builder.record(20).usa_offset = 1020;  // the update sequence array reaches past the record
    ByteVector image = builder.build();
    image[static_cast<std::size_t>(builder.record_offset(21))] = std::byte{'X'};  // not "FILE"
    OpenVolume open(image);
    ASSERT_TRUE(open.loaded);
    EXPECT_TRUE(open.record(20).empty());
    EXPECT_TRUE(open.record(21).empty());
    // The neighbour still reads, so a damaged record affects nothing but itself.
    EXPECT_EQ(name_of(open.record(22)), "rec22");
}

TEST(ReadFileRecord, TornRecordsAreAbsentAndCounted) {
    NtfsImageBuilder builder = numbered_records({});
    ByteVector image = builder.build();
    // The second block of record 30 was written, its first was not: the
    // block's last word is not the update sequence number.
    write_le<uint16_t>(image, static_cast<std::size_t>(builder.record_offset(30) + 1022), 0x1234);
    OpenVolume open(image);
    ASSERT_TRUE(open.loaded);
    EXPECT_TRUE(open.record(30).empty());
    // The flag describes the latest read only, so it has to be asked before another record is
    // read. The good read of record 31 clears it, while the count of torn records stays at 1.
    EXPECT_TRUE(open.volume.last_record_torn());
    EXPECT_EQ(name_of(open.record(31)), "rec31");
    EXPECT_FALSE(open.volume.last_record_torn());
    EXPECT_EQ(open.volume.torn_records(), 1);
}

TEST(ReadFileRecord, ReachesEveryFragmentOfTheMft) {
    NtfsGeometry geometry;
    // Pairs of first cluster and length. With four records a cluster, the fragments hold records 0
    // to 19, 20 to 31 and 32 to 63. The third lies below the second on the volume, so its run is
    // stored with a negative step (60 - 200 = -140).
    geometry.mft_fragments = {{4, 5}, {200, 3}, {60, 8}};
    OpenVolume open(numbered_records(geometry).build());
    ASSERT_TRUE(open.loaded);
    // These are the records on either side of each fragment boundary, and the last one of all.
    for (int32_t n : {19, 20, 31, 32, 63}) {
        RecordLocation where;
        EXPECT_EQ(name_of(open.record(n, &where)), "rec" + std::to_string(n));
        // Record 19 is in VCN 4 and so at cluster 8, record 20 in VCN 5 at cluster 200, record 32
        // in VCN 8 at cluster 60, and record 63 in VCN 15 at cluster 67.
        const int64_t vcn = n / 4;
        EXPECT_EQ(where.lcn, vcn < 5 ? 4 + vcn : vcn < 8 ? 200 + vcn - 5 : 60 + vcn - 8) << n;
    }
}

TEST(ReadFileRecord, RecordsPastTheVolumeEndAreAbsentWithoutARead) {
    NtfsGeometry geometry;
    geometry.mft_fragments = {{4, 8}, {200, 8}};
    ByteVector image = numbered_records(geometry).build();
    // Only the boot sector's sector count changes, at 8 sectors a cluster. The bytes of the second
    // fragment are still in the image, so its records are absent because of the volume's stated
    // end and not for want of data.
    write_le<int64_t>(image, 0x28, 150 * 8);  // the volume now ends at cluster 150
    OpenVolume open(image);
    ASSERT_TRUE(open.loaded);
    EXPECT_EQ(name_of(open.record(31)), "rec31");
    for (int32_t n = 32; n < 64; ++n) EXPECT_TRUE(open.record(n).empty()) << n;
    EXPECT_TRUE(open.drive.host.lines.empty()) << "no range error is logged for them";
}

// Records 32 to 63 lie in the MFT's second fragment, which record 0's own
// $DATA does not describe: extension record 12 does, through the attribute
// list of record 0.
NtfsImageBuilder split_mft() {
    NtfsGeometry geometry;
    geometry.mft_fragments = {{4, 8}, {100, 8}};
    NtfsImageBuilder builder = numbered_records(geometry);
    // The numbered plan for record 12 is dropped first, so that it carries no name of its own. The
    // extension must lie in the first fragment: record 12 is in cluster 4 + 12 / 4 = 7, which can
    // be found before the second fragment is known.
    builder.record(12) = RecordPlan{};
    builder.split_mft_data(12, 1);
    return builder;
}

TEST(MftAttributeList, MakesRecordsBeyondTheFirstExtentReachable) {
    OpenVolume open(split_mft().build());
    ASSERT_TRUE(open.loaded);
    // Eight clusters from each extent give VCNs 0 to 15. Record 45 is in VCN 11, the fourth
    // cluster of the second extent, so at cluster 103, and second within it.
    EXPECT_EQ(open.volume.mft_runs().last_vcn(), 15);
    RecordLocation where;
    EXPECT_EQ(name_of(open.record(45, &where)), "rec45");
    EXPECT_EQ(where.lcn, 100 + 45 / 4 - 8);
    EXPECT_EQ(where.offset, 1024);
    EXPECT_EQ(name_of(open.record(31)), "rec31");
}

TEST(MftAttributeList, AnUnreadableExtensionLeavesOnlyTheFirstExtent) {
    NtfsImageBuilder builder = split_mft();
    ByteVector image = builder.build();
    // Clearing the first byte breaks the "FILE" signature of the extension record. Loading still
    // succeeds with what record 0 describes itself: VCNs 0 to 7, records 0 to 31.
    image[static_cast<std::size_t>(builder.record_offset(12))] = std::byte{0};
    OpenVolume open(image);
    ASSERT_TRUE(open.loaded);
    EXPECT_EQ(open.volume.mft_runs().last_vcn(), 7);
    EXPECT_EQ(name_of(open.record(31)), "rec31");
    RecordLocation where;
    EXPECT_TRUE(open.record(45, &where).empty());
}

TEST(MftAttributeList, FindsDeletedFilesInTheSecondExtent) {
    NtfsImageBuilder builder = split_mft();
    builder.record(50) = RecordPlan{};
    // The fresh plan is never marked in_use(), which is what makes the record a deleted file; the
    // numbered records around it are in use and must not be reported. Record 50 is third in
    // cluster 104, hence offset 2048.
    builder.record(50).file_name(5, u"late.txt").resident_data(bytes_of("late"));
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name.str(), "late.txt");
    EXPECT_EQ(found[0].entry_cluster, 100 + 50 / 4 - 8);
    EXPECT_EQ(found[0].entry_offset, 2048);
}

TEST(LoadMft, UnusableVolumesSayCannotLoadMft) {
    struct Case {
        const char* what;
        // Damages the finished image in place. The builder is passed along for cases that need to
        // know where a record lies.
        void (*spoil)(NtfsImageBuilder&, ByteVector&);
    };
    // Byte 0x40 is read as signed: 0xF9 is -7 and gives 2^7 = 128 bytes, 0xEF is -17 and gives 128
    // KiB, 0x81 is -127 and would overflow any shift. Three clusters are 12 KiB, which is no power
    // of two. INT64_MAX / 2 is a valid number, but multiplying it by the cluster size overflows.
    const Case cases[] = {
        {"records of 128 bytes", [](NtfsImageBuilder&, ByteVector& image) { image[0x40] = std::byte{0xF9}; }},
        {"records of 128 KiB", [](NtfsImageBuilder&, ByteVector& image) { image[0x40] = std::byte{0xEF}; }},
        {"records of 0 clusters", [](NtfsImageBuilder&, ByteVector& image) { image[0x40] = std::byte{0x00}; }},
        {"records of 3 clusters", [](NtfsImageBuilder&, ByteVector& image) { image[0x40] = std::byte{0x03}; }},
        {"records of 2^127 bytes", [](NtfsImageBuilder&, ByteVector& image) { image[0x40] = std::byte{0x81}; }},
        {"0 bytes per sector", [](NtfsImageBuilder&, ByteVector& image) { write_le<uint16_t>(image, 0x0B, 0); }},
        {"8 KiB sectors", [](NtfsImageBuilder&, ByteVector& image) { write_le<uint16_t>(image, 0x0B, 8192); }},
        // Clusters past NTFS's largest, 2 MiB, with the MFT at cluster 0 so
        // that it can still be read: no window may take their size.
        {"4 MiB clusters",
         [](NtfsImageBuilder&, ByteVector& image) {
             // 0xF3 is -13 as a signed byte: 2^13 sectors of 512 bytes are 4 MiB.
             image[0x0D] = std::byte{0xF3};
             write_le<int64_t>(image, 0x30, 0);
         }},
        {"512 GiB clusters",
         [](NtfsImageBuilder&, ByteVector& image) {
             // 0xE2 is -30: 2^30 sectors of 512 bytes are 512 GiB.
             image[0x0D] = std::byte{0xE2};
             write_le<int64_t>(image, 0x30, 0);
         }},
        {"MFT beyond the volume", [](NtfsImageBuilder&, ByteVector& image) { write_le<int64_t>(image, 0x30, 1000000); }},
        {"MFT LCN overflowing", [](NtfsImageBuilder&, ByteVector& image) { write_le<int64_t>(image, 0x30, INT64_MAX / 2); }},
        {"record 0 not FILE",
         [](NtfsImageBuilder& b, ByteVector& image) { image[static_cast<std::size_t>(b.record_offset(0))] = std::byte{0}; }},
        {"record 0 with a torn update sequence array",
         [](NtfsImageBuilder& b, ByteVector& image) {
             // Offset 0x04 holds the position of the update sequence array. From 1023 not even its
             // first word fits in a record of 1024 bytes.
             write_le<uint16_t>(image, static_cast<std::size_t>(b.record_offset(0)) + 0x04, 1023);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NtfsImageBuilder builder;
        ByteVector image = builder.build();
        c.spoil(builder, image);
        NtfsDrive drive(image);
        drive.host.lines.clear();
        EXPECT_TRUE(drive.scan().empty());
        ASSERT_FALSE(drive.host.lines.empty());
        // Other messages may come before it, so only the last line is compared.
        const LoggedLine& last = drive.host.lines.back();
        EXPECT_EQ(last.text, "Cannot load MFT");
        EXPECT_EQ(last.kind, MessageKind::error);
        EXPECT_TRUE(last.box);
    }
}

// Makes record 0's $DATA claim `bytes` of MFT.
void set_mft_data_size(const NtfsImageBuilder& builder, ByteVector& image, int64_t bytes) {
    // The attribute is looked up in a repaired copy, because on disk the last word of each
    // 512-byte block is replaced by the update sequence number. The size is then written to the
    // raw image, whose other records and fixups stay as they were. Records must be 1 KiB.
    const auto record0 = static_cast<std::size_t>(builder.record_offset(0));
    ByteVector copy(image.begin() + static_cast<std::ptrdiff_t>(record0),
                    image.begin() + static_cast<std::ptrdiff_t>(record0 + 1024));
    ASSERT_TRUE(apply_fixups(copy));
    const auto data = find_attribute(copy, 0x80, 0);
    ASSERT_TRUE(data);
    // The attribute found points into the copy; its distance from the copy's start is the same in
    // the image. In a non-resident attribute the data size is at 0x30.
    const auto at = record0 + static_cast<std::size_t>(data->bytes.data() - copy.data());
    write_le<int64_t>(image, at + 0x30, bytes);
}

TEST(LoadMft, AnMftClaimingMoreRecordsThanTheSourceHoldsIsBounded) {
    NtfsImageBuilder builder = numbered_records({});
    ByteVector image = builder.build();
    // Record 0's $DATA claims 1 Mi records of 1 KiB on a 1 MiB image.
    set_mft_data_size(builder, image, int64_t{1} << 30);
    // The boot sector claims 2^40 sectors, and the drive's own record may
    // believe it: the source's real size still rules.
    write_le<int64_t>(image, 0x28, int64_t{1} << 40);
    // 2^49 bytes is the boot sector's claim of 2^40 sectors of 512 bytes. Under either value the
    // count must come from the image: 1 MiB / 1024 = 1024 records.
    for (const int64_t drive_bytes : {int64_t{0}, int64_t{1} << 49}) {
        NtfsDrive drive(image);
        drive.session.DriveList.front().total_bytes = drive_bytes;
        NtfsVolume volume(drive.session);
        ASSERT_TRUE(volume.open_ntfs_volume('c'));
        ASSERT_TRUE(volume.load_mft());
        EXPECT_EQ(volume.RecordCount, static_cast<int32_t>(image.size() / 1024)) << drive_bytes;
        std::vector<std::byte> record(1024);
        RecordLocation where;
        ASSERT_TRUE(volume.ReadFileRecord(37, record, where));
        EXPECT_EQ(name_of(record), "rec37");
    }
}

TEST(LoadMft, AnMftOfFourGibibytesOrMoreIsCountedWhole) {
    // The image lies at the start of a sparse file just over 4 GiB long, so
    // that the source has room for every record the MFT claims.
    const NtfsImageBuilder builder = numbered_records({});
    // The extra 1 MiB leaves room for 1024 records past the 4 GiB mark, of which the second case
    // uses three.
    const int64_t source_bytes = (int64_t{4} << 30) + (int64_t{1} << 20);
    // The process number keeps test processes running at the same time from sharing the file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tallowin-big-mft-" + std::to_string(::getpid()) + ".img")).string();
    struct Case {
        int64_t mft_bytes;
        int32_t records;
    };
    // Cut to 32 bits, the first size would become 0 and the second 3 records. 2^50 bytes would be
    // 2^40 records, more than an int32_t holds, so the count is bounded by the source: 4195328. A
    // negative size counts as no records, yet the MFT still loads.
    const Case cases[] = {
        {int64_t{4} << 30, 4 * 1024 * 1024},                                // exactly 4 Mi records
        {(int64_t{4} << 30) + 3 * 1024, 4 * 1024 * 1024 + 3},               // past the 32-bit edge
        {int64_t{1} << 50, static_cast<int32_t>(source_bytes / 1024)},      // more than the source holds
        {-1024, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mft_bytes);
        ByteVector image = builder.build();
        set_mft_data_size(builder, image, c.mft_bytes);
        {
            // The inner block closes the stream, so all bytes are in the file before it is
            // lengthened. Truncating drops the length the previous case gave it.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        }
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(source_bytes));
        RecordingHost host;
        Session session(host);
        add_file_drive(session, 'c', path);
        NtfsVolume volume(session);
        ASSERT_TRUE(volume.open_ntfs_volume('c'));
        ASSERT_TRUE(volume.load_mft());
        EXPECT_EQ(volume.RecordCount, c.records);
        // Record 37 exists in every case but the negative one, which has no records to read.
        if (c.records > 37) {
            std::vector<std::byte> record(1024);
            RecordLocation where;
            ASSERT_TRUE(volume.ReadFileRecord(37, record, where));
            EXPECT_EQ(name_of(record), "rec37");
        }
    }
    std::filesystem::remove(path);
}

TEST(LoadMft, RecordZeroWithoutUnnamedDataCannotLoad) {
    NtfsImageBuilder builder;
    builder.record(0).in_use().file_name(5, u"$MFT", 3);
    NonResidentOptions named;
    named.name = u"named";
    // The runs and size are those of a usable MFT, 16 clusters of 4096 bytes. Only the attribute's
    // name keeps it from being taken as the MFT's data.
    builder.record(0).add(builder.non_resident_data({{4, 16}}, 65536, named));
    NtfsDrive drive(builder.build());
    drive.scan();
    EXPECT_EQ(drive.host.texts(), std::vector<std::string>{"Cannot load MFT"});
}

TEST(LoadMft, RecordZeroWithoutBitmapReportsIt) {
    NtfsImageBuilder builder;
    builder.record(0).in_use().file_name(5, u"$MFT", 3).add(builder.non_resident_data({{4, 16}}, 65536));
    NtfsDrive drive(builder.build());
    // Unlike a missing $DATA, a missing bitmap does not stop the scan: the error is logged once
    // and the result is still 1.
    EXPECT_EQ(scan_drive(drive.session), 1);
    ASSERT_EQ(drive.host.lines.size(), 1u);
    EXPECT_EQ(drive.host.lines[0].text, "error in MFT AttributeBitmap");
    EXPECT_TRUE(drive.host.lines[0].box);
}

TEST(ScanNtfs, AVolumeThatCannotBeReadGivesZero) {
    RecordingHost host;
    Session session(host);
    DriveInfo drive;
    drive.letter = 'q';
    drive.file_system = FileSystem::ntfs;
    // The entry goes straight into the list with no image behind it, so the drive is dispatched as
    // NTFS but cannot be opened.
    session.DriveList.push_back(drive);
    EXPECT_EQ(scan_drive(session), 0);
}

TEST(ReadAttribute, NeverWritesPastItsDestination) {
    NtfsImageBuilder builder;
    ByteVector pattern(4096 * 3);
    // 251 does not divide 4096, so each cluster starts at a different value (0, 80, 160) and a
    // cluster read from the wrong place is noticed.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::byte>(i % 251);
    builder.write_clusters(100, pattern);
    OpenVolume open(builder.build());
    ASSERT_TRUE(open.loaded);
    const ByteVector bytes = builder.non_resident_data({{100, 3}, {0, 2}}, 5 * 4096);
    const Attribute attribute{bytes};
    // One cluster and 904 bytes: the read has to stop in the middle of the second cluster.
    ByteVector destination(5000);
    EXPECT_TRUE(open.volume.read_attribute(attribute, destination));
    EXPECT_TRUE(std::equal(destination.begin(), destination.end(), pattern.begin()));

    // Sparse clusters and clusters no run covers read as zeros.
    ByteVector whole(6 * 4096, std::byte{0x55});
    // Six clusters from VCN 1 on: VCNs 1 and 2 hold the pattern, 3 and 4 are sparse, 5 and 6 lie
    // past the last run.
    EXPECT_TRUE(open.volume.read_runs(attribute, 6, whole, 1));
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 2 * 4096, pattern.begin() + 4096));
    // The buffer was filled with 0x55, so the zeros must have been written by the read and not
    // merely left there.
    EXPECT_TRUE(std::all_of(whole.begin() + 2 * 4096, whole.end(), [](std::byte b) { return b == std::byte{0}; }));
}

TEST(ClusterBitmapWindow, ReloadsOnlyForClustersOutsideIt) {
    // 512-byte clusters: a window of two clusters holds the bits of 8192 clusters.
    NtfsGeometry geometry;
    geometry.sectors_per_cluster = 1;
    geometry.record_size_code = 2;
    // The bitmap needs 2500 bytes, five clusters, so a window of two cannot hold it whole. The
    // windows start at clusters 0, 8192 and 16384.
    geometry.clusters = 20000;
    NtfsImageBuilder builder(geometry);
    builder.mark_used(9000);
    builder.mark_used(17000);
    OpenVolume open(builder.build());
    ASSERT_TRUE(open.loaded);
    ClusterBitmapWindow window(open.volume, 2);
    EXPECT_EQ(window.window_start(), 20000);  // the cluster count: nothing lies in the window yet
    EXPECT_EQ(window.cluster_in_use(0), true);
    EXPECT_EQ(window.cluster_in_use(8191), false);
    EXPECT_EQ(window.loads(), 1);
    EXPECT_EQ(window.cluster_in_use(9000), true);
    EXPECT_EQ(window.window_start(), 8192);
    // Cluster 8999 is below the one that caused the load but needs no new one, since windows start
    // at multiples of 8192 and not at the cluster asked for. The same holds for 16999 after 17000,
    // which leaves three loads in all.
    EXPECT_EQ(window.cluster_in_use(8999), false);
    EXPECT_EQ(window.cluster_in_use(17000), true);
    EXPECT_EQ(window.cluster_in_use(16999), false);
    EXPECT_EQ(window.loads(), 3);
}

TEST(FreeSpace, IsCountedInTheClusterBitmap) {
    NtfsImageBuilder builder;
    // These clusters are clear of the MFT and the bitmap; an overlap would be counted once and
    // spoil the sum below.
    builder.mark_used(100, 30);
    NtfsDrive drive(builder.build());
    // No scan is run: the figures are there once the drive has been added to the session.
    const DriveInfo& info = drive.session.DriveList.front();
    EXPECT_EQ(info.fs_name(), "NTFS");
    EXPECT_EQ(info.cluster_size, 4096);
    // Cluster 0, the 16 clusters of the MFT, the bitmap's cluster and the 30 marked.
    EXPECT_EQ(info.free_bytes, (256 - 1 - 16 - 1 - 30) * 4096);
}

}  // namespace
}  // namespace tallowin
