// Copying deleted FAT files out: the free-cluster walk, large volumes and
// files, and every way a copy can fall short.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fat/fat_recover.h"
#include "fat/fat_scan.h"
#include "fat_image_builder.h"
#include "commands/file_dispatch.h"
#include "core/output_file.h"
#include "support/recording_host.h"

namespace tallowin::testing {
namespace {

namespace fs = std::filesystem;

// A fresh, empty folder for the recovered files of one test.
struct TargetFolder {
    fs::path path;
    // Big outputs go to memory when the machine has a RAM-backed folder.
    explicit TargetFolder(bool in_memory = false) {
        const fs::path base = in_memory && fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        // The process id keeps parallel test processes apart, and the test name keeps tests apart.
        // It can only be built while a test is running, and a second one of the same kind in one
        // test gets the same path and empties it.
        path = base / ("tallowin-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TargetFolder() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// A recovery of one finding on a volume, with the undelete run's totals set.
struct Recovery {
    // Declared before session, whose initialiser takes it: members are constructed in the order of
    // their declaration.
    RecordingHost host;
    Session session{host};
    FileInfo file;

    Recovery(Image image, uint32_t first_cluster, int64_t size, FileSystem file_system = FileSystem::fat) {
        add_memory_drive(session, 'c', std::move(image));
        init(first_cluster, size, file_system);
    }
    Recovery(const std::string& image_path, uint32_t first_cluster, int64_t size, FileSystem file_system) {
        add_file_drive(session, 'c', image_path);
        init(first_cluster, size, file_system);
    }
    // Stands in for a scan: fills in the finding by hand, on drive index 0 because the
    // constructors add a single drive. Tests change single fields afterwards, before run().
    void init(uint32_t first_cluster, int64_t size, FileSystem file_system) {
        file.drive_index = 0;
        file.letter = 'c';
        file.file_system = file_system;
        file.first_cluster = first_cluster;
        file.size = size;
        // The rating decides the outcome too: a complete copy of a finding rated 0 is reported as
        // overwritten, not whole.
        file.status = status::kVeryGood;
        file.name = "out.bin";
        // The progress percentage is measured against this total, so it must be set before the
        // copy starts.
        session.BatchTotal = size;
    }
    FileOutcome outcome;
    OutcomeKind run(const std::string& path) {
        // Kept in the member so that a test can look at more than the kind. A further run replaces
        // it, while the session carries on.
        outcome = recover_fat_file(session, file, path);
        return outcome.kind;
    }
};

// 4096-byte clusters on a FAT16 volume.
FatGeometry four_k_clusters() { return FatGeometry{.spc = 8, .fat_sectors = 32, .total_sectors = 65536}; }

void fill_cluster_with(FatImageBuilder& builder, uint32_t cluster, char value) {
    builder.fill_cluster(cluster, std::byte(value));
}

// A file that cannot be opened reads as an empty string, so a missing copy fails the comparison
// with any expected content.
std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 10000 bytes are two clusters of 4096 and 1808 bytes of a third. No FAT entry is set for clusters
// 10 to 12, so the walk finds them free one after the other.
TEST(FatRecover, CopiesTheFreeClustersFromTheFirstOnAndCutsTheLast) {
    FatImageBuilder builder(four_k_clusters());
    for (uint32_t c = 10; c < 13; ++c) fill_cluster_with(builder, c, static_cast<char>('a' + c - 10));
    Recovery recovery(builder.image(), 10, 10000);
    TargetFolder target;
    ASSERT_EQ(recovery.run(target.file("out.bin")), OutcomeKind::whole);
    EXPECT_EQ(content(target.file("out.bin")), std::string(4096, 'a') + std::string(4096, 'b') + std::string(1808, 'c'));
    EXPECT_EQ(recovery.host.texts().back(), " Undeleted successfully: " + target.file("out.bin"));
    // Counts the bytes of the file, not the 12288 bytes of the three clusters read.
    EXPECT_EQ(recovery.session.BatchDone, 10000);
    EXPECT_EQ(recovery.host.progress.front(), 41);  // 4096 of 10000 after the first cluster
    EXPECT_TRUE(recovery.outcome.done_whole());
}

// The first two cases differ in the rating alone, so it is the rating that turns a complete copy
// into an overwritten one. The third shows that a copy that falls short is called incomplete even
// when the rating is 0.
TEST(FatRecover, AFindingRatedOverwrittenIsCopiedButNotCalledWhole) {
    struct Case {
        int8_t status;
        int64_t size;
        OutcomeKind kind;
    };
    // The volume's last data cluster is 8180: a file starting there with
    // more than one cluster runs off the volume.
    for (const Case& c : {Case{0, 5000, OutcomeKind::overwritten}, Case{100, 5000, OutcomeKind::whole},
                          Case{0, 3 * 4096, OutcomeKind::incomplete}}) {
        FatImageBuilder builder(four_k_clusters());
        // Takes clusters 2 to 8179, the file's own first one included, and leaves 8180 free. 5000
        // bytes fit into 8179 and 8180; a size of 3 * 4096 needs a third cluster, and there is
        // none after 8180 and no free one before.
        for (uint32_t c2 = 2; c2 < 8180; ++c2) builder.set_fat(c2, 0xFFFF);
        Recovery recovery(builder.image(), 8179, c.size);
        recovery.file.status = c.status;
        TargetFolder target;
        EXPECT_EQ(recovery.run(target.file("out.bin")), c.kind) << int(c.status) << " " << c.size;
        EXPECT_EQ(recovery.outcome.done_whole(), c.kind == OutcomeKind::whole);
        if (c.kind == OutcomeKind::overwritten) {
            EXPECT_EQ(fs::file_size(target.file("out.bin")), 5000u);
            EXPECT_EQ(recovery.host.texts().back(), " Undeleted successfully: " + target.file("out.bin") +
                                                        " (its content was overwritten by other files)");
            EXPECT_EQ(outcome_reason(recovery.outcome),
                      "the scan rated its content overwritten: the copy holds what other files wrote over it");
        }
    }
}

// Two clusters are needed. The copy takes 10, passes over 11 because its FAT entry is set, and
// goes on with 12, so no 'x' may turn up in the output.
TEST(FatRecover, SkipsClustersThatOtherFilesHold) {
    FatImageBuilder builder(four_k_clusters());
    fill_cluster_with(builder, 10, 'a');
    fill_cluster_with(builder, 11, 'x');
    builder.set_fat(11, 0xFFFF);
    fill_cluster_with(builder, 12, 'b');
    Recovery recovery(builder.image(), 10, 8192);
    TargetFolder target;
    recovery.run(target.file("out.bin"));
    EXPECT_EQ(content(target.file("out.bin")), std::string(4096, 'a') + std::string(4096, 'b'));
}

TEST(FatRecover, TheWalkPassesOverWhereOtherFindingsAndFoldersBegin) {
    // One sector per cluster. A (clusters 10, 11, then 14, 15) was deleted
    // after B took 12 and a folder took 13; all three are gone now and every
    // cluster is free. 13 still begins with the folder's own "." entry,
    // though no entry names the folder any more.
    FatImageBuilder builder(FatGeometry{});
    builder.put_entry({0, 0}, ShortEntry{"A       BIN", 0x20, 10, 4 * 512 - 100, 0, 0, 0, 0, true});
    builder.put_entry({0, 1}, ShortEntry{"B       BIN", 0x20, 12, 500, 0, 0, 0, 0, true});
    builder.put_entry({0, 2}, ShortEntry{"C       BIN", 0x20, 30, 1024, 0, 0, 0, 0, true});
    builder.put_entry({0, 3}, ShortEntry{"D       BIN", 0x20, 32, 100, 0, 0, 0, 0, true});
    for (const auto& [cluster, letter] : {std::pair{10u, 'a'}, {11u, 'b'}, {12u, 'x'}, {14u, 'c'}, {15u, 'd'}})
        fill_cluster_with(builder, cluster, letter);
    builder.put_dot_entries(13, 0);
    RecordingHost host;
    Session session(host);
    add_memory_drive(session, 'c', builder.image());
    session.CurrentDrive = 0;
    ASSERT_TRUE(scan_fat(session));
    ASSERT_EQ(session.FoundCount, 4);
    // A meets B's first cluster after two of its four: 50, at best "Good"
    // anyway; B, and C whose last cluster D follows, stay "Very Good".
    EXPECT_EQ(session.FoundFiles[0].status, 50);
    EXPECT_EQ(session.FoundFiles[1].status, 100);
    EXPECT_EQ(session.FoundFiles[2].status, 100);
    // Not 13: only the deep scan searches for folders no path reaches; the
    // walk passes over it by its own "." entry.
    EXPECT_EQ(session.DriveList[0].claimed_clusters, (std::vector<uint32_t>{10, 12, 30, 32}));

    TargetFolder target;
    session.BatchTotal = session.FoundFiles[0].size;
    const FileOutcome outcome = recover_fat_file(session, session.FoundFiles[0], target.file("a.bin"));
    EXPECT_EQ(outcome.kind, OutcomeKind::whole);
    EXPECT_TRUE(content(target.file("a.bin")) ==
                std::string(512, 'a') + std::string(512, 'b') + std::string(512, 'c') + std::string(412, 'd'));
}

TEST(FatRecover, WithoutFreeClustersLeftTakesTheNextOnesAnyway) {
    FatGeometry geometry{.spc = 8, .fat_sectors = 32, .total_sectors = 65536};
    FatImageBuilder builder(geometry);
    // This is the number of entries in one FAT (32 sectors of 256 entries), not the last cluster,
    // which is 8180. The loop below therefore fills the FAT to its end without writing past it.
    const uint32_t last = static_cast<uint32_t>(65536 / 8);
    for (uint32_t c = 2; c < last; ++c)
        if (c != 10) builder.set_fat(c, 0xFFFF);
    // Cluster 10 is the one free cluster and 11 is taken. The file needs both, so with nothing
    // free left the copy goes on into 11.
    fill_cluster_with(builder, 10, 'a');
    fill_cluster_with(builder, 11, 'b');
    Recovery recovery(builder.image(), 10, 8192);
    TargetFolder target;
    recovery.run(target.file("out.bin"));
    EXPECT_EQ(content(target.file("out.bin")), std::string(4096, 'a') + std::string(4096, 'b'));
}

TEST(FatRecover, TheWalkWrapsOnceFromTheLastClusterToCluster2) {
    // 8179 data clusters: the last is 8180. The file starts two clusters
    // before the end and goes on in the free clusters at the volume's start.
    FatImageBuilder builder(four_k_clusters());
    const uint32_t last = 8180;
    fill_cluster_with(builder, last - 1, 'a');
    fill_cluster_with(builder, last, 'b');
    // The wrap lands on a taken cluster first, so the walk must look on from there and continue
    // with 3 and 4.
    builder.set_fat(2, 0xFFFF);
    fill_cluster_with(builder, 3, 'c');
    fill_cluster_with(builder, 4, 'd');
    Recovery recovery(builder.image(), last - 1, 4 * 4096);
    TargetFolder target;
    ASSERT_EQ(recovery.run(target.file("out.bin")), OutcomeKind::whole) << outcome_reason(recovery.outcome);
    EXPECT_TRUE(content(target.file("out.bin")) == std::string(4096, 'a') + std::string(4096, 'b') +
                                                    std::string(4096, 'c') + std::string(4096, 'd'));
    // A wrapped walk reads real clusters only; none of the four may be counted as unreadable.
    EXPECT_EQ(recovery.outcome.unreadable_clusters, 0);

    // The wrap ends below the file's own start: with nothing free there the
    // walk takes the clusters after the one in hand, as on a full volume.
    FatImageBuilder full(four_k_clusters());
    // Takes clusters 2 to 8178 and leaves only the file's own 8179 and 8180 free, while its size
    // asks for three.
    for (uint32_t c = 2; c < last - 1; ++c) full.set_fat(c, 0xFFFF);
    fill_cluster_with(full, last - 1, 'a');
    fill_cluster_with(full, last, 'b');
    Recovery second(full.image(), last - 1, 3 * 4096);
    // Has the same path as the first target, since both are named after the test, and so empties
    // it. The first copy must be checked before this line.
    TargetFolder second_target;
    second.run(second_target.file("out.bin"));
    // Nothing lies after the last cluster: the copy ends there, short, and
    // says that the volume ended, not that anything failed to read.
    EXPECT_EQ(second.outcome.kind, OutcomeKind::incomplete);
    EXPECT_EQ(second.outcome.unreadable_clusters, 0);
    EXPECT_EQ(outcome_reason(second.outcome), "incomplete, the volume ended after 8192 of 12288 bytes");
}

TEST(FreeClusterSearch, ReadsEachFatEntryAtMostOnceOnAFullVolume) {
    // Every cluster taken: the recovery walks on cluster by cluster and asks
    // for the next free one after each; the search must not rescan the rest
    // of the FAT every time.
    FatImageBuilder builder(FatGeometry{});
    const uint32_t clusters = 8000;
    // Clusters 2 to 7999 are taken. The count passed to the search is an upper bound that is
    // itself excluded.
    for (uint32_t c = 2; c < clusters; ++c) builder.set_fat(c, 0xFFFF);
    builder.set_fat(5000, 0);  // one free cluster half-way
    RecordingHost host;
    Session session(host);
    add_memory_drive(session, 'c', builder.image());
    TBuffer boot_reader(session.platform, host, "c", 64);
    std::array<std::byte, 512> boot{};
    boot_reader.read_bytes(512, boot.data(), 0);
    const auto layout = read_fat_layout(boot, FileSystem::fat, session.DriveList[0].total_bytes);
    ASSERT_TRUE(layout);
    TBuffer fat_reader(session.platform, host, "c", 2);
    FreeClusterSearch search(fat_reader, *layout, clusters);
    for (uint32_t current = 10; current + 1 < clusters; ++current) {
        const uint32_t next = search.next_after(current);
        // The search looks strictly after the given cluster: from 4999 it still finds 5000, from
        // 5000 on it returns 0, which means that no free cluster follows. It does not wrap round
        // by itself.
        ASSERT_EQ(next, current < 5000 ? 5000u : 0u) << current;
        // At 1000, 2000 and so on up to 7000 the answer is compared with that of the plain
        // function, which is handed no state from the calls before.
        if (current % 1000 == 0) {
            EXPECT_EQ(next, next_free_cluster(fat_reader, *layout, current, clusters)) << current;
        }
    }
    // The limit holds for all 7989 calls together. Scanning afresh for each one would read more
    // than 12 million entries for the calls below 5000 alone.
    EXPECT_LE(search.entries_read(), clusters);
}

TEST(FatRecover, ReadsWholeClustersOf64KiB) {
    // 128 sectors of 512 bytes make 64 KiB; 128 is the largest power of two that the one-byte
    // field for sectors per cluster can hold.
    FatGeometry geometry{.width = 32, .spc = 128, .rsv = 32, .root_entries = 0, .fat_sectors = 16, .total_sectors = 2000 * 128};
    // The image holds only the first 1310720 bytes of the volume the boot sector describes.
    // Clusters 5 and 6 end at byte 360448, well inside it.
    FatImageBuilder builder(geometry, 20 * 65536);
    fill_cluster_with(builder, 5, 'p');
    fill_cluster_with(builder, 6, 'q');
    Recovery recovery(builder.image(), 5, 65536 + 100, FileSystem::fat32);
    TargetFolder target;
    recovery.run(target.file("out.bin"));
    EXPECT_EQ(content(target.file("out.bin")), std::string(65536, 'p') + std::string(100, 'q'));
}

// A sparse image file on disk: only the written parts take space.
struct SparseImage {
    std::string path;
    explicit SparseImage(const FatImageBuilder& builder, int64_t size) {
        // Named by process id alone, so only one of these can exist at a time in a process.
        path = (fs::temp_directory_path() / ("tallowin-sparse-" + std::to_string(::getpid()) + ".img")).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The metadata: boot sector, FATs and root.
        const auto& bytes = *builder.image();
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed first, so that buffered bytes are in the file before its size changes.
        out.close();
        // Growing the file adds zeros that need no disk space where the file system supports
        // holes. The size must not be below that of the builder's image, or the metadata would be
        // cut.
        fs::resize_file(path, static_cast<uintmax_t>(size));
    }
    void write_at(int64_t offset, const std::string& data) {
        // Opened for reading as well, because opening for output alone would empty the file.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(offset);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    ~SparseImage() { fs::remove(path); }
};

TEST(FatRecover, ReadsClustersBeyondTheFirst2GiBOfAFat16Volume) {
    // 64 KiB clusters: FAT16 reaches 4 GiB.
    FatGeometry geometry{.spc = 128, .fat_sectors = 256, .total_sectors = 0};
    geometry.total_sectors = 40000u * 128;
    // 1 MiB is enough for the boot sector, both FATs and the root, which end at byte 279040. The
    // clusters themselves are written into the sparse file.
    FatImageBuilder builder(geometry, 1 << 20);
    const uint32_t cluster = 35000;  // about 2.2 GB into the volume
    SparseImage image(builder, int64_t{geometry.total_sectors} * 512);
    image.write_at(builder.cluster_offset(cluster), std::string(65536, 'h') + std::string(65536, 'i'));
    Recovery recovery(image.path, cluster, 65536 + 10, FileSystem::fat);
    TargetFolder target;
    recovery.run(target.file("out.bin"));
    // Makes sure the test reaches what it is about: the cluster starts at byte 2293907968, beyond
    // the 2147483647 that a signed 32-bit offset can hold.
    EXPECT_GT(builder.cluster_offset(cluster), int64_t{1} << 31);
    EXPECT_EQ(content(target.file("out.bin")), std::string(65536, 'h') + std::string(10, 'i'));
}

TEST(FatRecover, CopiesAFileOf3000000000Bytes) {
    FatGeometry geometry{.width = 32, .spc = 128, .rsv = 32, .root_entries = 0, .fat_sectors = 600, .total_sectors = 70000u * 128};
    FatImageBuilder builder(geometry, 1 << 20);
    SparseImage image(builder, int64_t{geometry.total_sectors} * 512);
    // More than a signed 32-bit number can hold, but still within the 32-bit size field of a
    // directory entry.
    const int64_t size = 3000000000;
    // The clusters from 3 on are free and in one run, so file offsets map straight to volume
    // offsets. The size is 45776 whole clusters and 24064 bytes, which puts the start of the last
    // cluster at file offset 2999975936. Cluster 2 is the root, hence the start at 3.
    const int64_t last_cluster_start = builder.cluster_offset(3) + (size / 65536) * 65536;
    image.write_at(builder.cluster_offset(3), "first");
    image.write_at(last_cluster_start, "last");
    Recovery recovery(image.path, 3, size, FileSystem::fat32);
    TargetFolder target(/*in_memory=*/true);
    recovery.run(target.file("big.bin"));
    ASSERT_EQ(fs::file_size(target.file("big.bin")), static_cast<uintmax_t>(size));
    std::ifstream in(target.file("big.bin"), std::ios::binary);
    // Only the two marks are read back. The tail shows that the offsets held up to the last
    // cluster without loading 3 GB for a comparison.
    char head[5], tail[4];
    in.read(head, 5);
    in.seekg((size / 65536) * 65536);
    in.read(tail, 4);
    EXPECT_EQ(std::string(head, 5), "first");
    EXPECT_EQ(std::string(tail, 4), "last");
    EXPECT_EQ(recovery.host.texts().back(), " Undeleted successfully: " + target.file("big.bin"));
}

TEST(FatRecover, StopKeepsThePartialFileUnderAPartName) {
    FatImageBuilder builder(four_k_clusters());
    Recovery recovery(builder.image(), 10, 40000);
    // The stop is seen once per cluster, so the copy ends after two of the ten clusters needed,
    // with 8192 bytes written.
    recovery.host.stop_after_pumps = 2;
    TargetFolder target;
    // This older part must survive, so the new one has to get a number.
    std::ofstream(target.file("out.bin.part")) << "an older part";
    EXPECT_EQ(recovery.run(target.file("out.bin")), OutcomeKind::stopped);
    // Nothing under the real name, where a part would pass for the whole file.
    EXPECT_FALSE(fs::exists(target.file("out.bin")));
    EXPECT_EQ(content(target.file("out.bin.part")), "an older part");
    EXPECT_EQ(fs::file_size(target.file("out.bin (1).part")), 8192u);
    // The outcome names the file that is really there, not the path that was asked for.
    EXPECT_EQ(recovery.outcome.target, target.file("out.bin (1).part"));
    EXPECT_EQ(recovery.host.texts().back(), " Process interrupted: " + target.file("out.bin (1).part"));
}

TEST(FatRecover, StopAfterTheLastClusterLeavesAWholeFile) {
    FatImageBuilder builder(four_k_clusters());
    // Exactly two clusters, so the same stop as in the test before arrives when nothing is left to
    // copy and must not turn a complete file into a part.
    Recovery recovery(builder.image(), 10, 8192);
    recovery.host.stop_after_pumps = 2;  // during the second and last cluster
    TargetFolder target;
    EXPECT_EQ(recovery.run(target.file("out.bin")), OutcomeKind::whole);
    EXPECT_EQ(fs::file_size(target.file("out.bin")), 8192u);
}

TEST(FatRecover, UnreadableClustersBecomeZerosAndTheFileIsReportedIncomplete) {
    FatImageBuilder builder(four_k_clusters());
    for (uint32_t c = 10; c < 13; ++c) fill_cluster_with(builder, c, static_cast<char>('a' + c - 10));
    Recovery recovery(builder.image(), 10, 12000);
    // A bad sector in cluster 11: the reader's 32 KiB window from cluster 10
    // on cannot be filled, so clusters 10 and 11 are lost; 12 starts a new window.
    recovery.session.platform.add_unreadable_range('c', builder.cluster_offset(11) + 512, 512);
    TargetFolder target;
    recovery.run(target.file("out.bin"));
    // The lost clusters are written as zeros rather than left out, so cluster 12 still begins at
    // byte 8192 of the file, where it belongs.
    EXPECT_EQ(content(target.file("out.bin")), std::string(8192, '\0') + std::string(12000 - 8192, 'c'));
    EXPECT_EQ(recovery.host.texts().back(),
              " Error: incomplete, 2 cluster(s) could not be read and were written as zeros: " + target.file("out.bin"));
    EXPECT_EQ(recovery.outcome.kind, OutcomeKind::incomplete);
}

TEST(FatRecover, ClustersPastTheSourcesEndAreUnreadableNotCopiedFromElsewhere) {
    // The image ends 1 KiB into cluster 11 although its boot sector says more.
    FatImageBuilder full(four_k_clusters());
    // The full builder only supplies the offset. This one describes the same volume in its boot
    // sector but stops after two of the eight sectors of cluster 11.
    FatImageBuilder builder(four_k_clusters(), static_cast<std::size_t>(full.cluster_offset(11) + 1024));
    builder.fill_cluster(10, std::byte{'a'});
    // Filled by hand, since fill_cluster would write 4096 bytes and run past the end of the
    // buffer.
    std::fill_n(builder.bytes().begin() + builder.cluster_offset(11), 1024, std::byte{'b'});
    Recovery recovery(builder.image(), 10, 12000);
    TargetFolder target;
    recovery.run(target.file("out.bin"));
    // Cluster 11 is cut short by the image's end: it counts as unreadable and
    // is written as zeros; cluster 12 lies wholly past the end.
    EXPECT_TRUE(content(target.file("out.bin")) == std::string(4096, 'a') + std::string(12000 - 4096, '\0'));
    EXPECT_EQ(recovery.outcome.kind, OutcomeKind::incomplete);
    // Counts the cluster cut short and the one wholly past the end. The 1024 bytes of 'b' that do
    // exist are not copied.
    EXPECT_EQ(recovery.outcome.unreadable_clusters, 2);
    for (const auto& text : recovery.host.texts()) EXPECT_EQ(text.find("Start Offset Error"), std::string::npos) << text;
}

TEST(FatRecover, AShortWriteIsAnError) {
    FatImageBuilder builder(four_k_clusters());
    Recovery recovery(builder.image(), 10, 20000);
    TargetFolder target;
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with EFBIG instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit;
    // Only the soft limit is lowered, so it can be raised again without special rights. 6000 bytes
    // let the first cluster through and cut the second after 1904 bytes.
    limit.rlim_cur = 6000;
    setrlimit(RLIMIT_FSIZE, &limit);
    recovery.run(target.file("out.bin"));
    // Restored before any check, because the limit holds for the whole process and would hit later
    // writes of the test program too. The signal stays ignored until the limit is back.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(fs::exists(target.file("out.bin")));
    EXPECT_EQ(fs::file_size(target.file("out.bin.part")), 6000u);
    EXPECT_EQ(recovery.host.texts().back(), " Error: File too large: " + target.file("out.bin.part"));
    EXPECT_EQ(recovery.outcome.kind, OutcomeKind::not_done);
    EXPECT_EQ(recovery.outcome.error_number, EFBIG);
}

// A small tmpfs of its own, mounted for one test (root only).
struct SmallTmpfs {
    fs::path path;
    bool mounted = false;
    explicit SmallTmpfs(const std::string& size) {
        path = fs::temp_directory_path() / ("tallowin-full-" + std::to_string(::getpid()));
        fs::create_directories(path);
        const std::string command = "mount -t tmpfs -o size=" + size + " tallowin-test " + path.string() + " 2>/dev/null";
        // The user is checked first, so without root no mount is tried and mounted stays false;
        // the test then has to skip.
        mounted = ::geteuid() == 0 && std::system(command.c_str()) == 0;
    }
    ~SmallTmpfs() {
        // Must come before the folder is removed, as a mount point in use cannot be deleted.
        if (mounted) std::system(("umount " + path.string()).c_str());
        fs::remove_all(path);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

TEST(FatRecover, OnAFullTargetACutFileIsAPartAndAnUnwrittenOneIsGone) {
    SmallTmpfs full("64k");
    if (!full.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    FatImageBuilder builder(four_k_clusters());
    for (uint32_t c = 10; c < 40; ++c) fill_cluster_with(builder, c, 'f');
    // The file needs 122880 bytes, nearly twice the 64 KiB of the target, so the space runs out in
    // the middle of the copy.
    Recovery recovery(builder.image(), 10, 30 * 4096);
    ASSERT_EQ(recovery.run(full.file("first.bin")), OutcomeKind::not_done);
    EXPECT_EQ(recovery.outcome.error_number, ENOSPC);
    EXPECT_EQ(recovery.outcome.target, full.file("first.bin.part"));
    EXPECT_FALSE(fs::exists(full.file("first.bin")));
    // How much fits depends on what the tmpfs uses for itself, so the test asks only for some
    // bytes, all of them 'f'.
    const auto kept = fs::file_size(full.file("first.bin.part"));
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(content(full.file("first.bin.part")), std::string(kept, 'f'));
    EXPECT_EQ(recovery.host.texts().back(), " Error: No space left on device: " + full.file("first.bin.part"));

    // The kept part still fills the target. These copies cannot write a single byte, so neither
    // the name itself nor a part may be left behind.
    for (const char* name : {"second.bin", "third.bin"}) {
        ASSERT_EQ(recovery.run(full.file(name)), OutcomeKind::not_done);
        EXPECT_EQ(recovery.outcome.error_number, ENOSPC);
        EXPECT_EQ(recovery.outcome.bytes_written, 0);
        EXPECT_FALSE(fs::exists(full.file(name)));
        EXPECT_FALSE(fs::exists(full.file(std::string(name) + ".part")));
    }
}

TEST(FatRecover, AVolumeThatCannotBeOpenedLeavesNoEmptyFile) {
    FatImageBuilder builder(four_k_clusters());
    Recovery recovery(builder.image(), 10, 100);
    // The drive was added when the Recovery was built; taking it away only now makes the opening
    // fail inside run().
    recovery.session.platform.unmap('c');
    TargetFolder target;
    EXPECT_EQ(recovery.run(target.file("out.bin")), OutcomeKind::not_done);
    EXPECT_FALSE(fs::exists(target.file("out.bin")));
    EXPECT_EQ(recovery.outcome.kind, OutcomeKind::not_done);
}

TEST(FatRecover, NeverReplacesAnExistingFile) {
    FatImageBuilder builder(four_k_clusters());
    fill_cluster_with(builder, 10, 'n');
    TargetFolder target;
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the recovery starts.
    std::ofstream(target.file("IMG_0001.JPG")) << "mine";
    std::ofstream(target.file("IMG_0001 (1).JPG")) << "mine too";
    Recovery recovery(builder.image(), 10, 10);
    recovery.run(target.file("IMG_0001.JPG"));
    EXPECT_EQ(content(target.file("IMG_0001.JPG")), "mine");
    // With the plain name and number 1 taken, the copy gets 2. The number goes before the
    // extension, so the file keeps its type.
    EXPECT_EQ(content(target.file("IMG_0001 (2).JPG")), std::string(10, 'n'));
    EXPECT_EQ(recovery.host.texts().back(), " Undeleted successfully: " + target.file("IMG_0001 (2).JPG"));
}

TEST(UndeleteDestination, KeepsEveryNameInsideTheTargetFolder) {
    // When keep is false the folder part of path is ignored. When it is true, the drive prefix is
    // dropped, each backslash starts a new folder, a component of "." or ".." becomes "_", and a
    // slash inside a component becomes "_" too, so that none of them can lead out of the target.
    struct Case {
        const char* target;
        const char* path;
        const char* name;
        bool keep;
        const char* expected;
    } const cases[] = {
        {"/rescue", "C:\\", "x.doc", false, "/rescue/x.doc"},
        {"/rescue/", "C:\\Documents\\Old\\", "x.doc", true, "/rescue/Documents/Old/x.doc"},
        {"/rescue", "C:\\", "x.doc", true, "/rescue/x.doc"},
        {"/rescue", "C:\\Documents\\Old\\", "x.doc", false, "/rescue/x.doc"},
        {"/rescue", "C:\\..\\..\\etc\\", "..", true, "/rescue/_/_/etc/_"},
        {"/rescue", "C:\\a/b\\", "c/d", true, "/rescue/a_b/c_d"},
        {"/rescue//deep", "C:\\.\\", ".", true, "/rescue/deep/_/_"},
        {"/rescue", "Error", "lost.txt", true, "/rescue/_unknown folder/lost.txt"},
        {"/rescue", "Error", "lost.txt", false, "/rescue/lost.txt"},
    };
    for (const auto& c : cases) {
        std::string folder;
        EXPECT_EQ(undelete_destination(c.target, c.path, c.name, c.keep, folder), c.expected) << c.path << c.name;
    }
    // The length is given because a plain literal would end at the zero byte.
    EXPECT_EQ(safe_component(std::string("a\0b", 3)), "a_b");
}

TEST(UndeleteFile, CreatesTheKeptFoldersAndRecovers) {
    FatImageBuilder builder(four_k_clusters());
    fill_cluster_with(builder, 10, 'k');
    Recovery recovery(builder.image(), 10, 5);
    recovery.file.path = "C:\\Docs\\Old\\";
    recovery.file.name = "kept.txt";
    TargetFolder target;
    // undelete_file builds the destination itself from this folder and the finding's path and
    // name, unlike run(), which is handed a complete path.
    recovery.session.target_folder = target.path.string();
    EXPECT_TRUE(undelete_file(recovery.session, recovery.file, true).done_whole());
    EXPECT_EQ(content(target.file("Docs/Old/kept.txt")), "kkkkk");
}

TEST(UndeleteFile, NeverWritesThroughALinkInTheTargetFolder) {
    FatImageBuilder builder(four_k_clusters());
    fill_cluster_with(builder, 10, 'k');
    Recovery recovery(builder.image(), 10, 5);
    recovery.file.path = "C:\\Docs\\";
    recovery.file.name = "kept.txt";
    TargetFolder target;
    const fs::path elsewhere = target.path / "elsewhere";
    fs::create_directories(target.path / "rescue");
    fs::create_directories(elsewhere);
    // The link stands exactly where the kept folder Docs would be created, and it leads out of the
    // target folder to one beside it.
    fs::create_symlink(elsewhere, target.path / "rescue" / "Docs");
    recovery.session.target_folder = (target.path / "rescue").string();
    const FileOutcome outcome = undelete_file(recovery.session, recovery.file, true);
    EXPECT_EQ(outcome.kind, OutcomeKind::not_done);
    // The outcome names the link that is in the way, not the file that was to be written.
    EXPECT_EQ(outcome.target, target.file("rescue/Docs"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(recovery.host.texts().back(),
              " Error: a symbolic link in the target folder is in the way (links are not followed): " +
                  target.file("rescue/Docs"));
}

TEST(UndeleteFile, AFolderNamedLikeAFileAlreadyWrittenGetsANumberedName) {
    FatImageBuilder builder(four_k_clusters());
    fill_cluster_with(builder, 10, 'f');
    fill_cluster_with(builder, 11, 'g');
    TargetFolder target;
    // The file Docs of the root (recovered first), then a file of a deleted
    // folder of that name.
    Recovery as_file(builder.image(), 10, 3);
    as_file.file.path = "C:\\";
    as_file.file.name = "Docs";
    as_file.session.target_folder = target.path.string();
    ASSERT_TRUE(undelete_file(as_file.session, as_file.file, true).done_whole());
    // This recovery has a session of its own; what it meets is the file Docs already lying in the
    // target folder. That file must stay as it is, so the folder takes the number.
    Recovery inside(builder.image(), 11, 4);
    inside.file.path = "C:\\Docs\\";
    inside.file.name = "in.txt";
    inside.session.target_folder = target.path.string();
    ASSERT_TRUE(undelete_file(inside.session, inside.file, true).done_whole());
    EXPECT_EQ(content(target.file("Docs")), "fff");
    EXPECT_EQ(content(target.file("Docs (1)/in.txt")), "gggg");
}

TEST(UndeleteFile, ANameTooLongForTheTargetIsShortenedAndTheLineSaysSo) {
    FatImageBuilder builder(four_k_clusters());
    fill_cluster_with(builder, 10, 'l');
    Recovery recovery(builder.image(), 10, 6);
    std::string name;
    // With ".txt" the name comes to 274 bytes, although it has only 94 characters: the limit
    // counts bytes.
    for (int i = 0; i < 90; ++i) name += "\xE6\x96\x87";  // 90 CJK characters, 270 bytes
    recovery.file.path = "C:\\";
    recovery.file.name = name + ".txt";
    TargetFolder target;
    recovery.session.target_folder = target.path.string();
    const FileOutcome outcome = undelete_file(recovery.session, recovery.file, true);
    ASSERT_TRUE(outcome.done_whole()) << outcome.reason;
    const std::string shortened = fs::path(outcome.target).filename().string();
    EXPECT_LE(shortened.size(), 255u);
    EXPECT_TRUE(shortened.ends_with(".txt"));
    // The extension leaves 251 of the 255 bytes. Only whole characters of three bytes may stay, so
    // 83 of them, 249 bytes, are kept and the name ends up 253 bytes long; a cut at 251 would
    // split a character.
    EXPECT_EQ(shortened.substr(0, shortened.size() - 4), name.substr(0, 249));
    EXPECT_EQ(content(outcome.target), "llllll");
    EXPECT_EQ(recovery.host.texts().back(), " Undeleted successfully: " + outcome.target +
                                                " (name shortened from 274 bytes to the target's limit of 255)");
    // A shortened name leaves the copy whole, but the reason still reports it.
    EXPECT_EQ(outcome_reason(outcome), "name shortened from 274 bytes to the target's limit of 255");
}

}  // namespace
}  // namespace tallowin::testing
