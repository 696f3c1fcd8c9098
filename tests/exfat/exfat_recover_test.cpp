// Recovery and wipe of deleted exFAT files on composed volumes.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "exfat/exfat_entry.h"
#include "exfat/exfat_recover.h"
#include "exfat/exfat_wipe.h"
#include "exfat_test_support.h"
#include "support/test_files.h"

namespace tallowin::testing {
namespace {

// Fields not named here keep their ExfatSet defaults, among them deleted, so a test changes
// deleted, no_fat_chain or valid afterwards when it needs something else.
ExfatSet deleted_file(std::u16string name, uint32_t first, uint64_t size) {
    ExfatSet set;
    set.name = std::move(name);
    set.first_cluster = first;
    set.size = size;
    return set;
}

// Opens in binary mode and reads raw characters, so no byte is translated or skipped. A file that
// does not exist reads as empty, which shows up as a failed comparison and not as an exception.
std::vector<std::byte> read_back(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::byte> bytes(chars.size());
    std::transform(chars.begin(), chars.end(), bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

// Cuts out the part of the content that belongs in the cluster numbered index, counted from 0. The
// end is clamped to the content: with 12188 bytes and 4096-byte clusters, index 2 gives bytes 8192
// to 12187, a short piece of 3996. The start is not clamped, so index * cluster must not exceed
// the content's size.
std::vector<std::byte> cluster_content(const std::vector<std::byte>& all, std::size_t index, std::size_t cluster) {
    return {all.begin() + static_cast<std::ptrdiff_t>(index * cluster),
            all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), (index + 1) * cluster))};
}

TEST(ExfatRecover, ContentComesBackFromItsPlannedClusters) {
    const std::size_t cluster = 4096;
    // 12188 bytes fill two clusters and part of a third, so a recovery that wrote whole clusters
    // would produce 100 bytes too many and fail the comparison.
    const auto content = pattern_bytes(3 * cluster - 100, 7);
    struct Case {
        const char* what;
        bool no_fat_chain;
        std::vector<uint32_t> clusters;
    };
    // The second list is neither adjacent nor ascending. Reading 20, 21, 22 for it would return
    // wrong bytes, so it passes only if the chain is followed in order.
    const Case cases[] = {
        {"contiguous", true, {20, 21, 22}},
        {"fragmented along its chain", false, {20, 31, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExfatImageBuilder builder;
        for (std::size_t i = 0; i < c.clusters.size(); ++i)
            builder.put_content(c.clusters[i], cluster_content(content, i, cluster));
        // The contiguous case gets no chain, so its clusters have to come from the first cluster
        // and the size: 12188 bytes from cluster 20 on means 20 to 22.
        if (!c.no_fat_chain) builder.chain(c.clusters);
        ExfatSet set = deleted_file(u"photo.jpg", c.clusters[0], content.size());
        set.no_fat_chain = c.no_fat_chain;
        builder.put_set(builder.root_cluster(), 3, set);
        ExfatScanned scan(builder);
        // Stops the test before FoundFiles[0] is used when nothing was found.
        ASSERT_EQ(scan.session.FoundCount, 1);
        EXPECT_EQ(scan.session.FoundFiles[0].status, 100);
        RecoveryTarget target("exfat-recover");
        const FileOutcome outcome = recover_exfat_file(scan.session, scan.session.FoundFiles[0], target.file());
        EXPECT_TRUE(outcome.done_whole());
        EXPECT_EQ(read_back(target.file()), content);
    }
}

TEST(ExfatRecover, BytesPastTheValidDataLengthAreZeros) {
    ExfatImageBuilder builder;
    const auto stale = pattern_bytes(3 * 4096, 9);
    builder.put_content(20, stale);
    ExfatSet set = deleted_file(u"prealloc.bin", 20, 10000);
    // The size of 10000 bytes reaches into a third cluster, but the valid data ends at 5000, which
    // is 904 bytes into cluster 21. The pattern lies in the clusters beyond that point as well, so
    // copying it by mistake would be noticed.
    set.valid = 5000;
    builder.put_set(builder.root_cluster(), 3, set);
    ExfatScanned scan(builder);
    RecoveryTarget target("exfat-valid");
    ASSERT_TRUE(recover_exfat_file(scan.session, scan.session.FoundFiles[0], target.file()).done_whole());
    std::vector<std::byte> expected(stale.begin(), stale.begin() + 5000);
    // Growing the vector from 5000 to 10000 bytes appends the zeros that the recovered file must
    // hold in its second half.
    expected.resize(10000, std::byte{0});
    EXPECT_EQ(read_back(target.file()), expected);
}

TEST(ExfatRecover, AFileRunningPastTheHeapIsIncompleteAndKeepsWhatTheHeapHolds) {
    // Clusters 2 to 65: the file's third cluster would be 66.
    ExfatImageBuilder builder(ExfatGeometry{.cluster_count = 64});
    const auto content = pattern_bytes(2 * 4096, 3);
    // Two clusters of content starting at 64 fill 64 and 65, the last two of the heap.
    builder.put_content(64, content);
    builder.put_set(builder.root_cluster(), 3, deleted_file(u"tail.bin", 64, 3 * 4096));
    ExfatScanned scan(builder);
    ASSERT_EQ(scan.session.FoundCount, 1);
    EXPECT_EQ(scan.session.FoundFiles[0].status, 67);  // 2 of its 3 clusters exist
    RecoveryTarget target("exfat-tail");
    const FileOutcome outcome = recover_exfat_file(scan.session, scan.session.FoundFiles[0], target.file());
    EXPECT_EQ(outcome.kind, OutcomeKind::incomplete);
    EXPECT_EQ(outcome.shortfall, Shortfall::volume_ended);
    // The output ends after the 8192 bytes that exist. It is not padded to the 12288 bytes the
    // entry claims.
    EXPECT_EQ(read_back(target.file()), content);
}

// Only the bytes of the entries the wipe may change differ afterwards.
std::vector<std::size_t> changed_bytes(const std::vector<std::byte>& before, const std::vector<std::byte>& after) {
    std::vector<std::size_t> changed;
    // The loop runs over the length of the first buffer, so the second must be at least as long.
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) changed.push_back(i);
    return changed;
}

TEST(ExfatWipe, TheNameAndStreamGoEvenAcrossAClusterEnd) {
    ExfatImageBuilder builder;
    const uint32_t root = builder.root_cluster();
    // The root folder continues in cluster 9, so the slot that follows 127 of the root is slot 0
    // of that cluster.
    builder.chain({root, 9});
    builder.set_used(9, 1);
    ExfatSet live = deleted_file(u"live.txt", 30, 10);
    live.deleted = false;
    builder.set_used(30, 1);
    // In exFAT an entry of type zero ends the folder. Filling the slots before 120 keeps the walk
    // going until it reaches the sets placed there.
    builder.fill_unused(root, 3, 120);
    const int after_live = builder.put_set(root, 120, live);
    builder.fill_unused(root, after_live, 126);
    // The file entry takes slot 126 and the stream entry slot 127. The name has 42 characters at
    // 15 per entry, so its three name entries go to cluster 9.
    builder.put_set(root, 126, deleted_file(u"a name of more than fifteen characters.txt", 20, 100), 9);
    const auto image = builder.image();
    // A copy of the bytes, because the wipe writes into the image itself.
    const std::vector<std::byte> before = *image;
    ExfatScanned scan(image);
    ASSERT_EQ(scan.session.FoundCount, 1);
    const FileOutcome outcome = wipe_exfat_file(scan.session, scan.session.FoundFiles[0]);
    EXPECT_TRUE(outcome.done_whole()) << outcome.reason;
    const auto changed = changed_bytes(before, *image);
    // With no changes the loop below would check nothing and the test would pass without a wipe.
    ASSERT_FALSE(changed.empty());
    // Stream at slot 127 of the root, names at slots 0 to 2 of cluster 9.
    const int64_t stream = builder.cluster_offset(root) + 127 * 32;
    const int64_t names = builder.cluster_offset(9);
    for (const std::size_t at : changed) {
        // The strict lower bound leaves out the stream entry's type byte, which must stay as it
        // was. The file entry at slot 126 lies before this range, so a change to it fails too.
        const bool in_stream = static_cast<int64_t>(at) > stream && static_cast<int64_t>(at) < stream + 32;
        // In each name entry the first two bytes must survive, and offsets 2 to 31, which hold the
        // characters, may change.
        const bool in_names = static_cast<int64_t>(at) >= names && static_cast<int64_t>(at) < names + 3 * 32 &&
                              (static_cast<int64_t>(at) - names) % 32 >= 2;
        EXPECT_TRUE(in_stream || in_names) << at;
    }
    ExfatScanned rescan(image);
    EXPECT_EQ(rescan.session.FoundCount, 0);
}

TEST(ExfatWipe, ASetThatChangedSinceTheScanIsLeftAlone) {
    ExfatImageBuilder builder;
    builder.put_set(builder.root_cluster(), 3, deleted_file(u"restored.txt", 20, 100));
    const auto image = builder.image();
    ExfatScanned scan(image);
    ASSERT_EQ(scan.session.FoundCount, 1);
    // Restored in place since: the same set, in use again.
    const auto at = static_cast<std::size_t>(builder.cluster_offset(builder.root_cluster()) + 3 * 32);
    // Bit 7 of an entry's type marks it as in use, so this turns 0x05, 0x40 and 0x41 into 0x85,
    // 0xC0 and 0xC1. There are three entries because a 12-character name fits in one name entry.
    for (std::size_t e = 0; e < 3; ++e) (*image)[at + e * 32] |= std::byte{0x80};
    const std::vector<std::byte> before = *image;
    // The finding still describes the set as the scan saw it, so the wipe can notice the change
    // only by looking at the entries on the volume again.
    const FileOutcome outcome = wipe_exfat_file(scan.session, scan.session.FoundFiles[0]);
    EXPECT_TRUE(outcome.nothing_written);
    EXPECT_EQ(outcome.reason, "its entry set is no longer a deleted one");
    EXPECT_EQ(*image, before);
}

}  // namespace
}  // namespace tallowin::testing
