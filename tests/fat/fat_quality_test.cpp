// The recovery rating: the run of free clusters from the first one on.
#include <gtest/gtest.h>

#include "fat/fat_scan.h"
#include "fat_image_builder.h"
#include "support/recording_host.h"

namespace tallowin::testing {
namespace {

struct QualityCase {
    int width;
    uint32_t first;
    int64_t size;
    std::vector<uint32_t> allocated;  // clusters taken by other files
    int32_t expected;
    std::vector<uint32_t> claimed = {};  // free, but where other findings or deleted folders begin
};

class FatQualityTest : public ::testing::TestWithParam<QualityCase> {};

TEST_P(FatQualityTest, RatesTheFreeRunAgainstTheClustersNeeded) {
    const QualityCase& c = GetParam();
    FatGeometry geometry{.width = c.width};
    if (c.width == 12) geometry = FatGeometry{.width = 12, .root_entries = 224, .fat_sectors = 9, .total_sectors = 2880};
    FatImageBuilder builder(geometry);
    for (const uint32_t cluster : c.allocated) builder.set_fat(cluster, 0xFFFF);
    RecordingHost host;
    Session session(host);
    add_memory_drive(session, 'c', builder.image());
    session.CurrentDrive = 0;
    TBuffer boot_reader(session.platform, host, "c", 64);
    std::array<std::byte, 512> boot{};
    boot_reader.read_bytes(512, boot.data(), 0);
    const auto layout = read_fat_layout(boot, session.DriveList[0].file_system, session.DriveList[0].total_bytes);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->width, c.width);
    TBuffer fat_reader(session.platform, host, "c", 64);
    EXPECT_EQ(fat_quality(session, fat_reader, *layout, c.first, c.size, c.claimed), c.expected);
}

TEST(FatQuality, ClustersPastTheEndOfASourceCutShortCountAsTaken) {
    // The image ends half-way into cluster 12: a file of clusters 10 to 12
    // has two it can still read.
    const FatGeometry geometry{};
    FatImageBuilder full(geometry);
    FatImageBuilder builder(geometry, static_cast<std::size_t>(full.cluster_offset(12) + 256));
    RecordingHost host;
    Session session(host);
    add_memory_drive(session, 'c', builder.image());
    session.CurrentDrive = 0;
    TBuffer boot_reader(session.platform, host, "c", 64);
    std::array<std::byte, 512> boot{};
    boot_reader.read_bytes(512, boot.data(), 0);
    const auto layout = read_fat_layout(boot, FileSystem::fat, session.DriveList[0].total_bytes);
    ASSERT_TRUE(layout);
    TBuffer fat_reader(session.platform, host, "c", 64);
    EXPECT_EQ(fat_quality(session, fat_reader, *layout, 10, 1280), 67);
    EXPECT_EQ(fat_quality(session, fat_reader, *layout, 10, 1000), 100);
}

// 512-byte clusters: a size of 8 * 512 - 1 needs n = 8 clusters in the rating.
constexpr int64_t kEightClusters = 8 * 512 - 1;

INSTANTIATE_TEST_SUITE_P(
    Cases, FatQualityTest,
    ::testing::Values(
        QualityCase{16, 10, 1, {}, 100},                 // one byte, first cluster free
        QualityCase{16, 10, 1, {10}, 0},                 // first cluster taken again
        QualityCase{16, 10, 1, {10, 11}, 0},
        QualityCase{16, 10, 1280, {12}, 67},             // two and a half clusters, third taken
        QualityCase{16, 10, 1280, {11}, 33},
        QualityCase{16, 10, kEightClusters, {10}, 0},
        QualityCase{16, 10, kEightClusters, {11}, 12},   // 12.5 rounds to even
        QualityCase{16, 10, kEightClusters, {13}, 38},
        QualityCase{16, 10, kEightClusters, {15}, 62},
        QualityCase{16, 10, kEightClusters, {17}, 88},
        QualityCase{16, 10, kEightClusters, {18}, 100},  // the entry after the last only ends the count
        QualityCase{16, 10, 512, {}, 100},               // a whole cluster counts one more
        QualityCase{16, 1, 100, {}, 0},                  // below 2: the reserved entries are never free
        QualityCase{12, 11, 1280, {13}, 67},             // FAT12: odd and even 12-bit entries
        QualityCase{12, 10, 1280, {12}, 67},
        QualityCase{12, 10, 1280, {}, 100},
        // Where another finding or a deleted folder begins, the run ends as at a taken cluster...
        QualityCase{16, 10, kEightClusters, {}, 38, {13}},
        QualityCase{16, 10, kEightClusters, {15}, 38, {13}},
        // ...and a file that has to pass over one is at best "Good", even where the share rounds to 100.
        QualityCase{16, 10, 300 * 512 - 1, {}, 99, {309}},
        // Only the clusters the content needs count: the next finding right
        // after a file (also one of whole clusters), or one beginning in the
        // file's own first cluster, takes nothing from it.
        QualityCase{16, 10, 1024, {}, 100, {12}},
        QualityCase{16, 10, kEightClusters, {}, 100, {10, 18}},
        QualityCase{12, 10, 1280, {}, 67, {12}}));

}  // namespace
}  // namespace tallowin::testing
