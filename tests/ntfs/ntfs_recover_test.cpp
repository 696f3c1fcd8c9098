// Copying deleted NTFS files out of composed volumes: resident values, runs
// cut to the size, sparse runs, compression units, the valid data length,
// and every way a copy can fall short.
#include <csignal>
#include <filesystem>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ntfs/ntfs_attribute_header.h"
#include "ntfs/ntfs_recover.h"
#include "ntfs_test_support.h"
#include "support/test_files.h"

namespace tallowin {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Builds NTFS volumes in memory, scans each for the one deleted file it holds, copies that file
// out and compares the result with the bytes laid out. The clusters and the expected content come
// from the same vectors. The order is fixed: records and clusters, then build(), then the scan,
// then recover_ntfs_file with the scan's finding. The checks cover the bytes, the outcome, the
// last message and BatchDone. A copy that reaches its end bears the target's name even when
// incomplete; one stopped or failing after some writes is left as a .part.
constexpr int64_t kCluster = 4096;
constexpr int32_t kRecord = 40;

// The highest run placed on such a volume is 16 clusters at 900, ending at 915, so 1024 is enough.
// The tests with longer runs set their own count: 1500 clusters from 100 on would not fit here.
NtfsGeometry room_for_1024_clusters() {
    NtfsGeometry geometry;
    geometry.clusters = 1024;
    return geometry;
}

// Changes the flags alone and leaves the other options at their defaults. The flags decide how the
// same run list is read: a run of 5 stored clusters followed by 11 sparse ones is a compressed
// unit under kFlagCompressed, but data followed by zeros without it.
NonResidentOptions with_flags(uint16_t flags) {
    NonResidentOptions options;
    options.flags = flags;
    return options;
}

ByteVector zeros(std::size_t size) { return ByteVector(size, std::byte{0}); }

// The two arguments must be different vectors, since inserting a vector's own range into itself is
// undefined.
void append(ByteVector& to, const ByteVector& more) { to.insert(to.end(), more.begin(), more.end()); }

// One compression unit of 16 clusters as LZNT1: its first four 4096-byte
// chunks stored as they are, the other twelve each one byte repeated. The
// stream (16464 bytes) needs 5 clusters.
struct CompressedUnit {
    // The bytes as they lie in the clusters: 4 chunks of 2 + 4096 bytes and 12 of 6 bytes make
    // 16392 + 72 = 16464, which is 80 bytes more than 4 clusters hold.
    ByteVector stream;
    // The same unit decoded: 16 chunks of 4096 bytes, 65536 in all. Cases that cut or corrupt the
    // unit derive their expectation from it or replace it with zeros.
    ByteVector content;
};

CompressedUnit compressed_unit(unsigned seed) {
    CompressedUnit unit;
    for (int chunk = 0; chunk < 16; ++chunk) {
        if (chunk < 4) {
            // Each stored chunk has a seed of its own, so that chunks decoded in another order, or
            // one decoded twice, would not compare equal.
            const ByteVector raw = pattern(4096, seed + static_cast<unsigned>(chunk));
            // The header read as a little-endian word is 0x3FFF: the top bit clear for a stored
            // chunk, the signature 3 in the next three bits, and a length field of 4095, one less
            // than the 4096 bytes that follow.
            append(unit.stream, {std::byte{0xFF}, std::byte{0x3F}});
            append(unit.stream, raw);
            append(unit.content, raw);
        } else {
            // 'v', then a reference of displacement 1 and length 4095.
            const auto v = static_cast<std::byte>('a' + chunk);
            // The header word is 0xB003: the top bit set for a compressed chunk, signature 3, and
            // 3 + 1 = 4 bytes to follow. The flag byte 0x02 says a literal comes first, then a
            // reference. The reference 0x0FFC has displacement 0 + 1 and length 4092 + 3 = 4095,
            // which with the literal fills 4096 bytes. The letters run from 'e' to 'p', so each
            // chunk differs.
            append(unit.stream, {std::byte{0x03}, std::byte{0xB0}, std::byte{0x02}, v, std::byte{0xFC}, std::byte{0x0F}});
            append(unit.content, ByteVector(4096, v));
        }
    }
    return unit;
}

// One row of the parameterised test. The layout both fills the volume and returns what the copy
// must contain, so a case with a shortfall returns the shortened or zeroed content and not the
// full file.
struct RecoverCase {
    // Becomes part of the test's name through the generator at the end of the suite, so it must be
    // unique and hold only letters, digits and underscores.
    const char* what;
    // Lays out the file's record and clusters; returns the content expected.
    std::function<ByteVector(NtfsImageBuilder&, RecordPlan&)> layout;
    // The path is appended directly, so the text must end with the colon and the blank. It also
    // selects the checks: the success text demands a whole outcome, any other text one that is not
    // whole.
    std::string result;  // the start of the result line, before the path
};

class NtfsRecoverTest : public ::testing::TestWithParam<RecoverCase> {};

// Runs the layout, build, scan and copy for each case. Every case must end with a file under the
// target's own name, whole or incomplete; stops and failures have separate tests because they
// leave no such file.
TEST_P(NtfsRecoverTest, WritesTheFileAsTheFileSystemReadsIt) {
    NtfsImageBuilder builder(room_for_1024_clusters());
    RecordPlan& plan = builder.record(kRecord);
    plan.times(kCreated, kChanged).file_name(5, u"f.bin");
    // The layout has to run before build(), because the volume is made from what the builder and
    // the plan hold at that moment.
    const ByteVector expected = GetParam().layout(builder, plan);
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    // This literal must stay equal to kSuccess below. If only one of them changed, the successful
    // cases would be checked as if they had to fall short.
    const bool success = GetParam().result == " Undeleted successfully: ";
    // The size claimed by the record matches the content only when the copy is whole. In the case
    // of a short run list the scan reports 12000 while 8192 bytes are expected.
    if (success) {
        ASSERT_EQ(found[0].size, static_cast<int64_t>(expected.size()));
    }
    drive.session.BatchTotal = found[0].size;
    RecoveryTarget target("ntfs-recover");
    const FileOutcome outcome = recover_ntfs_file(drive.session, found[0], target.file());
    // An assertion and not an expectation: without a finished file the reads below would have
    // nothing to compare.
    ASSERT_NE(outcome.kind, OutcomeKind::not_done);
    const ByteVector written = read_file(target.file());
    // The sizes are compared first, so that a cut in the wrong place shows as two numbers before
    // the contents are compared as one true or false.
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    // Only the last message counts here, since the scan and the copy share one host and earlier
    // texts may precede it.
    EXPECT_EQ(drive.host.texts().back(), GetParam().result + target.file());
    EXPECT_EQ(outcome.done_whole(), success);
    // Zeros written for sparse runs or for a unit that failed to decode count as done, and bytes
    // that no run maps do not. The corrupt unit still yields 32 clusters here, the short run list
    // only 8192 bytes.
    EXPECT_EQ(drive.session.BatchDone, static_cast<int64_t>(expected.size()));
}

// Exactly the text that WritesTheFileAsTheFileSystemReadsIt compares with to tell a whole copy
// from a shortfall.
constexpr const char* kSuccess = " Undeleted successfully: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, NtfsRecoverTest,
    ::testing::Values(
        RecoverCase{"resident_300_bytes",
                    [](NtfsImageBuilder&, RecordPlan& plan) {
                        // Resident content lies in the record itself, so this case writes no
                        // clusters and leaves the builder parameter unnamed.
                        const ByteVector content = pattern(300, 1);
                        plan.resident_data(content);
                        return content;
                    },
                    kSuccess},
        RecoverCase{"three_clusters_cut_to_10000",
                    [](NtfsImageBuilder& b, RecordPlan& plan) {
                        // The three clusters hold 12288 bytes. The copy must stop at 10000, which
                        // is 1808 bytes into the third, and must not carry over the rest of that
                        // cluster.
                        const ByteVector clusters = pattern(3 * kCluster, 2);
                        b.write_clusters(100, clusters);
                        plan.add(b.non_resident_data({{100, 3}}, 10000));
                        return ByteVector(clusters.begin(), clusters.begin() + 10000);
                    },
                    kSuccess},
        RecoverCase{"sixteen_allocated_32_sparse_16_allocated",
                    [](NtfsImageBuilder& b, RecordPlan& plan) {
                        // In the run lists of these tests an LCN of 0 marks a sparse run, so {0,
                        // 32} stores nothing and reads as 131072 zeros. The size ends 1000 bytes
                        // before the end of the last run, so the cut falls in stored data after
                        // the gap.
                        const ByteVector first = pattern(16 * kCluster, 3);
                        const ByteVector last = pattern(16 * kCluster, 4);
                        b.write_clusters(100, first);
                        b.write_clusters(200, last);
                        const int64_t size = 64 * kCluster - 1000;
                        plan.add(b.non_resident_data({{100, 16}, {0, 32}, {200, 16}}, size,
                                                     with_flags(ntfs_attr::kFlagSparse)));
                        ByteVector content = first;
                        append(content, zeros(32 * kCluster));
                        append(content, last);
                        content.resize(static_cast<std::size_t>(size));
                        return content;
                    },
                    kSuccess},
        // Sparse runs inside what would be a compression unit are plain
        // zeros when the attribute is not compressed.
        RecoverCase{"uncompressed_sparse_runs_off_unit_boundaries",
                    [](NtfsImageBuilder& b, RecordPlan& plan) {
                        // The first 16 clusters consist of 3 stored, 5 sparse, 2 stored and 6
                        // sparse ones, a mix that no compression unit has. The size ends 10 bytes
                        // inside the final sparse run, so the zeros at the end must also be cut
                        // exactly.
                        const ByteVector first = pattern(3 * kCluster, 5);
                        const ByteVector second = pattern(2 * kCluster, 6);
                        b.write_clusters(100, first);
                        b.write_clusters(200, second);
                        const int64_t size = 21 * kCluster - 10;
                        plan.add(b.non_resident_data({{100, 3}, {0, 5}, {200, 2}, {0, 11}}, size,
                                                     with_flags(ntfs_attr::kFlagSparse)));
                        ByteVector content = first;
                        append(content, zeros(5 * kCluster));
                        append(content, second);
                        append(content, zeros(11 * kCluster));
                        content.resize(static_cast<std::size_t>(size));
                        return content;
                    },
                    kSuccess},
        // 5 stored clusters and a sparse run of 11, then an uncompressed
        // unit of 16 clusters, cut to 100000 bytes.
        RecoverCase{"compressed_unit_in_5_clusters_then_a_raw_unit",
                    [](NtfsImageBuilder& b, RecordPlan& plan) {
                        // The first unit yields 65536 bytes, so the cut at 100000 takes 34464
                        // bytes of the second, ending inside its ninth cluster. The second unit
                        // has all 16 clusters stored, which marks it as raw although the attribute
                        // is flagged as compressed.
                        const CompressedUnit unit = compressed_unit(7);
                        b.write_clusters(800, unit.stream);
                        const ByteVector raw = pattern(16 * kCluster, 8);
                        b.write_clusters(900, raw);
                        plan.add(b.non_resident_data({{800, 5}, {0, 11}, {900, 16}}, 100000,
                                                     with_flags(ntfs_attr::kFlagCompressed)));
                        ByteVector content = unit.content;
                        append(content, raw);
                        content.resize(100000);
                        return content;
                    },
                    kSuccess},
        RecoverCase{"sparse_run_of_43_after_5_stored_clusters",
                    [](NtfsImageBuilder& b, RecordPlan& plan) {
                        // The one sparse run does two jobs: its first 11 clusters complete the
                        // unit begun by the 5 stored ones, and the other 32 are two whole units of
                        // zeros. It has to be split at the unit boundary and not taken as one
                        // piece.
                        const CompressedUnit unit = compressed_unit(9);
                        b.write_clusters(800, unit.stream);
                        plan.add(b.non_resident_data({{800, 5}, {0, 43}}, 48 * kCluster,
                                                     with_flags(ntfs_attr::kFlagCompressed)));
                        ByteVector content = unit.content;
                        append(content, zeros(32 * kCluster));
                        return content;
                    },
                    kSuccess},
        // The last unit's stored clusters hold more bytes than the file has
        // left; they are decoded whole before the cut.
        RecoverCase{"last_unit_stored_in_more_bytes_than_remain",
                    [](NtfsImageBuilder& b, RecordPlan& plan) {
                        // The file has 10000 bytes left while the unit is stored in 16464. Reading
                        // only 10000 stored bytes would break off inside the third chunk, whose
                        // first 1808 bytes are still needed.
                        const CompressedUnit unit = compressed_unit(10);
                        b.write_clusters(800, unit.stream);
                        plan.add(b.non_resident_data({{800, 5}, {0, 11}}, 10000,
                                                     with_flags(ntfs_attr::kFlagCompressed)));
                        return ByteVector(unit.content.begin(), unit.content.begin() + 10000);
                    },
                    kSuccess},
        // A unit that does not decode is zeros and reported, the rest copied.
        RecoverCase{"corrupt_compressed_unit",
                    [](NtfsImageBuilder& b, RecordPlan& plan) {
                        CompressedUnit unit = compressed_unit(11);
                        // The header word becomes 0x2FFF, so its signature bits read 2 instead of
                        // 3. The other 15 chunks stay intact, yet the whole unit is expected as
                        // zeros.
                        unit.stream[1] = std::byte{0x2F};  // the first chunk loses its signature
                        b.write_clusters(800, unit.stream);
                        const ByteVector raw = pattern(16 * kCluster, 12);
                        b.write_clusters(900, raw);
                        plan.add(b.non_resident_data({{800, 5}, {0, 11}, {900, 16}}, 32 * kCluster,
                                                     with_flags(ntfs_attr::kFlagCompressed)));
                        ByteVector content = zeros(16 * kCluster);
                        append(content, raw);
                        return content;
                    },
                    " Error: incomplete, 1 compression unit(s) could not be decompressed and were written as zeros "
                    "(the compression unit at VCN 0: a chunk header without the LZNT1 signature): "},
        // Past the initialized size the file reads as zeros, whatever the
        // clusters still hold.
        RecoverCase{"zeros_past_the_valid_data_length",
                    [](NtfsImageBuilder& b, RecordPlan& plan) {
                        // The valid length of 5000 ends 904 bytes into the second cluster. The
                        // clusters carry the pattern beyond that point, so any byte copied from
                        // there would show in the 7000 zeros expected.
                        const ByteVector clusters = pattern(3 * kCluster, 13);
                        b.write_clusters(100, clusters);
                        ByteVector data = b.non_resident_data({{100, 3}}, 12000);
                        // Patched into the attribute before it is added to the plan, because
                        // non_resident_data gets only the size, 12000.
                        write_le<int64_t>(data, ntfs_attr::kInitializedSize, 5000);
                        plan.add(data);
                        ByteVector content(clusters.begin(), clusters.begin() + 5000);
                        append(content, zeros(7000));
                        return content;
                    },
                    kSuccess},
        RecoverCase{"run_list_ending_before_the_size",
                    [](NtfsImageBuilder& b, RecordPlan& plan) {
                        // Two clusters are mapped for a size of 12000. The expected content ends
                        // with them: the missing 3808 bytes are reported and not filled with
                        // zeros.
                        const ByteVector clusters = pattern(2 * kCluster, 14);
                        b.write_clusters(100, clusters);
                        plan.add(b.non_resident_data({{100, 2}}, 12000));
                        return clusters;
                    },
                    " Error: incomplete, the run list ends after 8192 of 12000 bytes: "},
        // A corrupt size far beyond what the run list maps.
        RecoverCase{"size_near_the_64_bit_limit",
                    [](NtfsImageBuilder& b, RecordPlan& plan) {
                        // Rounding this size up to whole clusters would overflow a signed 64-bit
                        // number, and reserving it would fail. The copy has to be bounded by the
                        // 4096 bytes that the run list maps.
                        const ByteVector cluster = pattern(kCluster, 19);
                        b.write_clusters(100, cluster);
                        plan.add(b.non_resident_data({{100, 1}}, INT64_MAX - 1));
                        return cluster;
                    },
                    " Error: incomplete, the run list ends after 4096 of 9223372036854775806 bytes: "}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(NtfsRecover, StopLeavesAPartFileAndSaysSo) {
    NtfsGeometry geometry;
    // The run covers clusters 100 to 1599, so the volume needs more than the usual 1024.
    geometry.clusters = 2048;
    NtfsImageBuilder builder(geometry);
    RecordPlan& plan = builder.record(kRecord);
    plan.times(kCreated, kChanged).file_name(5, u"big.bin");
    builder.write_clusters(100, pattern(1500 * kCluster, 15));
    plan.add(builder.non_resident_data({{100, 1500}}, 1500 * kCluster));
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    // The limit is an absolute count and the scan has already used up some pumps, so three more
    // are added to the present count. The stop then falls into the copy, which at 6144000 bytes is
    // long enough to be caught midway.
    drive.host.stop_after_pumps = drive.host.pumps + 3;
    RecoveryTarget target("ntfs-recover");
    ASSERT_EQ(recover_ntfs_file(drive.session, found[0], target.file()).kind, OutcomeKind::stopped);
    EXPECT_FALSE(fs::exists(target.file()));
    const auto size = static_cast<int64_t>(fs::file_size(target.file() + ".part"));
    // Strictly between nothing and everything: the stop must come after some data was written, and
    // what was written must be kept.
    EXPECT_GT(size, 0);
    EXPECT_LT(size, 1500 * kCluster);
    EXPECT_EQ(drive.host.texts().back(), " Process interrupted: " + target.file() + ".part");
}

TEST(NtfsRecover, AnUnreadableClusterIsZerosAndTheFileIncomplete) {
    NtfsImageBuilder builder(room_for_1024_clusters());
    RecordPlan& plan = builder.record(kRecord);
    plan.times(kCreated, kChanged).file_name(5, u"f.bin");
    const ByteVector clusters = pattern(3 * kCluster, 17);
    builder.write_clusters(100, clusters);
    plan.add(builder.non_resident_data({{100, 3}}, 3 * kCluster));
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    // A bad sector in cluster 101: the content is read cluster by cluster
    // after the whole run failed, each cluster alone, so only cluster 101 is
    // lost, and 100 and 102 come back.
    drive.session.platform.add_unreadable_range('c', 101 * kCluster + 512, 512);
    RecoveryTarget target("ntfs-recover");
    // Incomplete and not failed: the copy goes on past the lost cluster and ends under the
    // target's own name.
    ASSERT_EQ(recover_ntfs_file(drive.session, found[0], target.file()).kind, OutcomeKind::incomplete);
    ByteVector expected = clusters;
    // Only 512 bytes are unreadable, but the zeros cover bytes 4096 to 8191, since a cluster is
    // the smallest piece that is read again.
    std::fill(expected.begin() + kCluster, expected.begin() + 2 * kCluster, std::byte{0});
    EXPECT_TRUE(read_file(target.file()) == expected);
    EXPECT_EQ(drive.host.texts().back(),
              " Error: incomplete, 1 cluster(s) could not be read and were written as zeros: " + target.file());
}

TEST(NtfsRecover, AShortWriteIsAnError) {
    NtfsImageBuilder builder(room_for_1024_clusters());
    RecordPlan& plan = builder.record(kRecord);
    plan.times(kCreated, kChanged).file_name(5, u"f.bin");
    // The five clusters are left unwritten, because only the number of bytes that reach the output
    // matters here.
    plan.add(builder.non_resident_data({{100, 5}}, 20000));
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    RecoveryTarget target("ntfs-recover");
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored the write fails with EFBIG instead. It is ignored before the limit drops and
    // restored after the limit is back.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limit.rlim_cur = 6000;
    setrlimit(RLIMIT_FSIZE, &limit);
    const FileOutcome outcome = recover_ntfs_file(drive.session, found[0], target.file());
    // Restored before the first check, so that nothing the test run itself writes falls under the
    // small limit.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(fs::exists(target.file()));
    // The write that crosses the limit stores the bytes up to it, here 6000 of 20000, and these
    // are kept as a part. BatchDone below must count the same 6000.
    EXPECT_EQ(fs::file_size(target.file() + ".part"), 6000u);
    EXPECT_EQ(drive.host.texts().back(), " Error: File too large: " + target.file() + ".part");
    EXPECT_EQ(outcome.kind, OutcomeKind::not_done);
    EXPECT_EQ(outcome.error_number, EFBIG);
    EXPECT_EQ(drive.session.BatchDone, 6000);
}

// A record whose $DATA claims 2^63-1 bytes: one real cluster, then one
// sparse run as long as a run list can map (8 TiB).
struct HugeSparseFile {
    // With the real cluster before it the list maps 2147483647 clusters, which is 8796093018112
    // bytes, far less than the size claimed. Even a copy that succeeds is therefore incomplete.
    static constexpr int64_t kClusters = INT32_MAX - 1;
    // Members are initialised in the order declared: the drive is built from this vector and the
    // findings come from the drive, so the three must not be reordered.
    ByteVector first = pattern(kCluster, 21);
    NtfsDrive drive;
    std::vector<FileInfo> found;

    HugeSparseFile() : drive(image(first)), found(drive.scan()) {}
    // Static because it runs while the object is still being constructed; it gets the cluster as
    // an argument and uses no member.
    static ByteVector image(const ByteVector& first) {
        NtfsImageBuilder builder(room_for_1024_clusters());
        RecordPlan& plan = builder.record(kRecord);
        plan.times(kCreated, kChanged).file_name(5, u"huge.bin");
        builder.write_clusters(100, first);
        plan.add(builder.non_resident_data({{100, 1}, {0, kClusters}}, INT64_MAX, with_flags(ntfs_attr::kFlagSparse)));
        return builder.build();
    }
};

TEST(NtfsRecover, AHugeSparseFileCostsOnlyItsDataOrFailsAtOnce) {
    HugeSparseFile huge;
    ASSERT_EQ(huge.found.size(), 1u);
    huge.drive.session.BatchTotal = huge.found[0].size;
    RecoveryTarget target("ntfs-recover");
    const FileOutcome outcome = recover_ntfs_file(huge.drive.session, huge.found[0], target.file());
    // Whether the target holds a file this long depends on its file system;
    // either way it holds no more than the real data.
    if (outcome.kind == OutcomeKind::incomplete) {
        // The length covers the sparse run as well: 2147483647 clusters of 4096 bytes, though only
        // the first was read from the volume.
        EXPECT_EQ(outcome.bytes_written, (HugeSparseFile::kClusters + 1) * kCluster);
        struct stat info {};
        ASSERT_EQ(::stat(target.file().c_str(), &info), 0);
        EXPECT_EQ(info.st_size, outcome.bytes_written);
        // st_blocks counts units of 512 bytes actually allocated, so this holds only if the sparse
        // run became a hole.
        EXPECT_LE(info.st_blocks * 512, 1 << 20);
    } else {
        EXPECT_EQ(outcome.kind, OutcomeKind::not_done) << huge.drive.host.texts().back();
        // Which of the two errors comes back depends on how the target's file system refuses such
        // a length.
        EXPECT_TRUE(outcome.error_number == EFBIG || outcome.error_number == EINVAL) << outcome.reason;
        EXPECT_FALSE(fs::exists(target.file()));
        uintmax_t used = 0;
        // Adds up the lengths of whatever is left in the folder, a part included. One cluster at
        // most means the failed extension left no huge length behind.
        for (const auto& entry : fs::directory_iterator(target.folder)) used += fs::file_size(entry.path());
        EXPECT_LE(used, static_cast<uintmax_t>(kCluster));
    }
}

TEST(NtfsRecover, ASizeBeyondTheTargetsLimitEndsWithTheSystemsError) {
    HugeSparseFile huge;
    ASSERT_EQ(huge.found.size(), 1u);
    RecoveryTarget target("ntfs-recover");
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit;
    // 1 MiB lies between the 4096 bytes of real data and the 8 TiB length. The data can be written
    // and only the extension to the full length fails, unlike in AShortWriteIsAnError, where the
    // data itself meets the limit.
    limit.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &limit);
    const FileOutcome outcome = recover_ntfs_file(huge.drive.session, huge.found[0], target.file());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(outcome.kind, OutcomeKind::not_done) << huge.drive.host.texts().back();
    EXPECT_EQ(outcome.error_number, EFBIG);
    // The real cluster was written: it is kept as a part.
    EXPECT_FALSE(fs::exists(target.file()));
    EXPECT_TRUE(read_file(target.file() + ".part") == huge.first);
    EXPECT_EQ(huge.drive.host.texts().back(), " Error: File too large: " + target.file() + ".part");
}

TEST(NtfsRecover, SparseRunsAndZerosPastTheValidLengthAreHoles) {
    NtfsGeometry geometry;
    geometry.clusters = 4096;
    NtfsImageBuilder builder(geometry);
    RecordPlan& plan = builder.record(kRecord);
    plan.times(kCreated, kChanged).file_name(5, u"holes.bin");
    const ByteVector stored = pattern(4 * kCluster, 22);
    builder.write_clusters(100, stored);
    // Stored with a pattern and not with zeros, so that copying these clusters in spite of the
    // valid length would change the content.
    builder.write_clusters(200, pattern(1000 * kCluster, 23));
    // 4 real clusters, 2000 sparse ones, then 1000 stored clusters that lie
    // wholly past the valid data length.
    const int64_t size = 3004 * kCluster;
    ByteVector data = builder.non_resident_data({{100, 4}, {0, 2000}, {200, 1000}}, size,
                                                with_flags(ntfs_attr::kFlagSparse));
    // 16384 bytes, exactly the end of the first run, so everything after the four real clusters
    // must read as zeros.
    write_le<int64_t>(data, ntfs_attr::kInitializedSize, 4 * kCluster);
    plan.add(data);
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    drive.session.BatchTotal = found[0].size;
    RecoveryTarget target("ntfs-recover");
    ASSERT_EQ(recover_ntfs_file(drive.session, found[0], target.file()).kind, OutcomeKind::whole);
    ByteVector expected = stored;
    // Growing the vector fills it with zero bytes, which stand for both the sparse run and the
    // clusters past the valid length.
    expected.resize(static_cast<std::size_t>(size));
    EXPECT_TRUE(read_file(target.file()) == expected);
    // Holes count in full towards the progress: 3004 clusters are done although only 4 were
    // copied.
    EXPECT_EQ(drive.session.BatchDone, size);
    struct stat info {};
    ASSERT_EQ(::stat(target.file().c_str(), &info), 0);
    EXPECT_LT(info.st_blocks * 512, 1 << 20);  // 12 MiB long, 16 KiB of data
}

TEST(NtfsRecover, AVolumeThatCannotBeOpenedLeavesNoEmptyFile) {
    NtfsImageBuilder builder(room_for_1024_clusters());
    builder.record(kRecord).times(kCreated, kChanged).file_name(5, u"f.bin").resident_data(pattern(10, 18));
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    // The drive is taken away after the scan, so the finding is valid and the failure comes from
    // opening the volume for the copy.
    drive.session.platform.unmap('c');
    RecoveryTarget target("ntfs-recover");
    EXPECT_EQ(recover_ntfs_file(drive.session, found[0], target.file()).kind, OutcomeKind::not_done);
    EXPECT_FALSE(fs::exists(target.file()));
}

TEST(NtfsRecover, ARecordGoneSinceTheScanLeavesNoOutputFile) {
    NtfsImageBuilder builder(room_for_1024_clusters());
    builder.record(kRecord).times(kCreated, kChanged).file_name(5, u"f.bin").resident_data(pattern(10, 16));
    NtfsDrive drive(builder.build());
    // Not const, because the test changes the finding to refer to a record that does not exist.
    auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    found[0].entry_id = 1000;  // beyond the MFT
    RecoveryTarget target("ntfs-recover");
    EXPECT_EQ(recover_ntfs_file(drive.session, found[0], target.file()).kind, OutcomeKind::not_done);
    EXPECT_FALSE(fs::exists(target.file()));
    EXPECT_EQ(drive.host.texts().back(), " Error: the file's record can no longer be read: " + target.file());
}

TEST(NtfsRecover, ATornRecordIsRefusedWithItsReason) {
    NtfsImageBuilder builder(room_for_1024_clusters());
    builder.record(kRecord).times(kCreated, kChanged).file_name(5, u"f.bin").resident_data(pattern(10, 16));
    // Kept in a variable because it is damaged later. The scan must see it intact, or there would
    // be no finding to recover.
    ByteVector image = builder.build();
    NtfsDrive drive(image);
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    // Torn since the scan: the second block's fix-up word is not the sequence number.
    write_le<uint16_t>(image, static_cast<std::size_t>(builder.record_offset(kRecord) + 1022), 0x1234);
    // The letter is mapped to a fresh copy of the damaged image, so that the copy reads the torn
    // record and not the one scanned.
    drive.session.platform.map_memory('c', std::make_shared<ByteVector>(image));
    RecoveryTarget target("ntfs-recover");
    EXPECT_EQ(recover_ntfs_file(drive.session, found[0], target.file()).kind, OutcomeKind::not_done);
    EXPECT_FALSE(fs::exists(target.file()));
    EXPECT_EQ(drive.host.texts().back(),
              " Error: the file's record is torn (an interrupted write left its blocks inconsistent): " + target.file());
}

}  // namespace
}  // namespace tallowin
