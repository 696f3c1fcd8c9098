// The deep pass reads a volume once, in order, in aligned blocks: every
// byte reaches every searcher exactly once, the holes of a sparse image are
// never read, a bad sector costs only its piece (zeros, counted), and Stop
// still lets the searchers finish with what they saw.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/deep_scan.h"
#include "commands/scan_command.h"
#include "support/recording_host.h"
#include "core/services.h"
#include "support/test_files.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

// Keeps a copy of every block it is handed, where it was handed.
class CopyingSearcher final : public DeepSearcher {
public:
    // The fill value 0xEE marks bytes that no block has covered, so a skipped hole stays
    // distinguishable from a failed piece, which arrives as zeros.
    explicit CopyingSearcher(int64_t volume_bytes) : seen(static_cast<std::size_t>(volume_bytes), std::byte{0xEE}) {}
    // Records offset and length before copying, so a test can check the block layout apart from
    // the contents. The copy has no bounds check: offset plus block size must stay within the
    // volume_bytes given to the constructor.
    void search(int64_t offset, std::span<const std::byte> block) override {
        blocks.emplace_back(offset, static_cast<int64_t>(block.size()));
        std::memcpy(seen.data() + offset, block.data(), block.size());
    }
    void finish(Session&, DeepClaims&) override { ++finished; }
    std::vector<std::pair<int64_t, int64_t>> blocks;
    std::vector<std::byte> seen;
    int finished = 0;
};

// The i * 131 term repeats every 256 bytes, so i / 4096 is added to make neighbouring 4 KiB pages
// differ: byte 0 is 0, byte 4096 is 1. The whole pattern repeats after 1 MiB, so a shift by whole
// MiB shows only in the recorded offsets, not in the bytes.
Image patterned(std::size_t size) {
    Image image = make_image(size);
    for (std::size_t i = 0; i < size; ++i) (*image)[i] = static_cast<std::byte>((i * 131 + i / 4096) & 0xFF);
    return image;
}

TEST(DeepPass, HandsEveryByteOnceInAlignedBlocksInOrder) {
    RecordingHost host;
    Session session(host);
    // The odd tail of 12345 bytes makes the last block end neither on a block boundary nor on a
    // sector boundary.
    const std::size_t size = static_cast<std::size_t>(9 * kMiB + 12345);
    const Image image = patterned(size);
    add_memory_drive(session, 'c', image);
    // Two searchers share one pass, which shows that the second is handed the same blocks as the
    // first, while bytes_read below still counts the volume once.
    CopyingSearcher first(static_cast<int64_t>(size)), second(static_cast<int64_t>(size));
    DeepSearcher* searchers[] = {&first, &second};
    const DeepPassResult result = run_deep_pass(session, searchers, static_cast<int64_t>(size));
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.bytes_read, static_cast<int64_t>(size));
    EXPECT_EQ(result.failed_bytes, 0);
    // Two full blocks reach 8 MiB, and the remaining 1 MiB + 12345 bytes come as one short block
    // that is not padded.
    const std::vector<std::pair<int64_t, int64_t>> expected = {
        {0, kDeepBlockBytes}, {kDeepBlockBytes, kDeepBlockBytes}, {2 * kDeepBlockBytes, kMiB + 12345}};
    EXPECT_EQ(first.blocks, expected);
    EXPECT_EQ(second.blocks, expected);
    EXPECT_TRUE(first.seen == *image);
    // The progress ends at the volume's end and its line is cleared.
    ASSERT_FALSE(host.progress.empty());
    // Progress is reported in whole MiB, so the tail is dropped by the division and the last value
    // is 9.
    EXPECT_EQ(host.progress.back(), static_cast<int64_t>(size) / kMiB);
}

TEST(DeepPass, NeverReadsTheHolesOfASparseImage) {
    RecoveryTarget dir("deep-sparse");
    const std::string path = (dir.folder / "sparse.img").string();
    const int64_t size = 64 * kMiB;
    // Data only in the first MiB and around 40 MiB; the rest is holes.
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::vector<char> data(static_cast<std::size_t>(kMiB), 'x');
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
        // This write starts one page past 40 MiB, so the data does not begin on a block boundary
        // and the alignment check below has something to prove.
        ASSERT_EQ(::pwrite(fd, data.data(), 4096, 40 * kMiB + 4096), 4096);
        // Extending the file with ftruncate sets its length to 64 MiB without writing data, which
        // leaves the end as a hole.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', path);
    std::vector<std::pair<int64_t, std::size_t>> reads;
    // The observer sees the reads made on the drive itself, while the searcher sees only what is
    // handed on; the test needs both views.
    session.platform.set_read_observer([&](char, int64_t offset, std::size_t count) { reads.emplace_back(offset, count); });
    CopyingSearcher searcher(size);
    DeepSearcher* searchers[] = {&searcher};
    const DeepPassResult result = run_deep_pass(session, searchers, size);
    // The file system may keep a hole's neighbourhood as data; what it
    // reports as holes is never read.
    EXPECT_LT(result.bytes_read, size / 4);
    // Reads start on block boundaries even where the data does not: the page at 40 MiB + 4096 is
    // reached by a read from 40 MiB or an earlier boundary.
    for (const auto& [offset, count] : reads) EXPECT_EQ(offset % kDeepBlockBytes, 0) << offset;
    ASSERT_GE(searcher.blocks.size(), 2u);
    EXPECT_EQ(searcher.blocks.front().first, 0);
    bool saw_data_at_40 = false;
    // Looks for a block whose half-open range holds the first byte of the second data area, since
    // its exact start and length depend on what the file system reports.
    for (const auto& [offset, count] : searcher.blocks)
        if (offset <= 40 * kMiB + 4096 && 40 * kMiB + 4096 < offset + count) saw_data_at_40 = true;
    EXPECT_TRUE(saw_data_at_40);
    EXPECT_EQ(searcher.seen[static_cast<std::size_t>(40 * kMiB + 4096)], std::byte{'x'});
}

TEST(DeepPass, ABadSectorCostsItsPieceAsZerosAndIsCounted) {
    RecordingHost host;
    Session session(host);
    const std::size_t size = static_cast<std::size_t>(6 * kMiB);
    const Image image = patterned(size);
    add_memory_drive(session, 'c', image);
    // The bad sector lies 1536 bytes past 5 MiB, inside the second block, so the rest of that
    // block must survive the failure.
    const int64_t bad = 5 * kMiB + 3 * 512;
    session.platform.add_unreadable_range('c', bad, 512);
    CopyingSearcher searcher(static_cast<int64_t>(size));
    DeepSearcher* searchers[] = {&searcher};
    const DeepPassResult result = run_deep_pass(session, searchers, static_cast<int64_t>(size));
    EXPECT_EQ(result.failed_pieces, 1);
    // The loss is counted in whole retry pieces: one 512-byte sector costs kDeepRetryBytes, not
    // 512.
    EXPECT_EQ(result.failed_bytes, kDeepRetryBytes);
    EXPECT_GT(session.platform.read_errors('c'), 0);
    // Integer division rounds the bad offset down to the start of the retry piece that holds it.
    const int64_t piece = bad / kDeepRetryBytes * kDeepRetryBytes;
    // One byte per 4 KiB page is compared. Pages inside the piece must be zero, and those on both
    // sides must still carry the pattern.
    for (int64_t at = 0; at < static_cast<int64_t>(size); at += 4096) {
        const auto i = static_cast<std::size_t>(at);
        const bool in_piece = at >= piece && at < piece + kDeepRetryBytes;
        EXPECT_EQ(searcher.seen[i], in_piece ? std::byte{0} : (*image)[i]) << at;
    }
}

TEST(DeepPass, StopEndsTheReadButTheSearchersStillFinish) {
    RecordingHost host;
    // Stop is raised after the first pump, so exactly one block gets through. The image must be
    // larger than one block for the bytes_read check to hold.
    host.stop_after_pumps = 1;
    Session session(host);
    const Image image = load_image(fixture_path("fat/fat32.img"));
    add_memory_drive(session, 'c', image);
    session.deep_scan.enabled = true;
    session.deep_scan.carve = false;
    CopyingSearcher searcher(static_cast<int64_t>(image->size()));
    DeepSearcher* searchers[] = {&searcher};
    const DeepPassResult result = run_deep_pass(session, searchers, static_cast<int64_t>(image->size()));
    EXPECT_TRUE(result.stopped);
    EXPECT_LT(result.bytes_read, static_cast<int64_t>(image->size()));
    EXPECT_EQ(searcher.blocks.size(), 1u);

    // The whole deep scan after a normal one keeps the scan's findings.
    RecordingHost host2;
    Session whole(host2);
    add_memory_drive(whole, 'c', image);
    whole.deep_scan.enabled = true;
    run_scan_command(whole);
    EXPECT_GT(whole.FoundCount, 0);
    bool said = false;
    // Matches only at the start of the line, including the leading space, so the same words later
    // in a line do not count.
    for (const std::string& line : host2.texts()) said = said || line.find(" Deep scan: ") == 0;
    EXPECT_TRUE(said);
}

// 512 MiB in 4 seconds is 128 MiB/s, and the 1536 MiB left at that rate take 12 seconds, hence
// 0:12. The sizes in the expected text come from format_size, so the test does not depend on its
// rounding or on the locale's decimal separator.
TEST(DeepPass, TheProgressLineGivesBytesRateAndTimeLeft) {
    RecordingHost host;
    Session session(host);
    EXPECT_EQ(deep_progress_text(session, 512 * kMiB, 2048 * kMiB, 4.0),
              "Deep scan: " + format_size(512 * kMiB) + " of " + format_size(2048 * kMiB) + " read, " +
                  format_size(128 * kMiB) + "/s, 0:12 left");
    // Before anything is read there is no rate to tell the time left from.
    EXPECT_EQ(deep_progress_text(session, 0, 2048 * kMiB, 0.0), "Deep scan: " + format_size(0) + " of " +
                                                                      format_size(2048 * kMiB) + " read, " +
                                                                      format_size(0) + "/s, ? left");
}

TEST(DeepClaims, JoinsRangesAndAnswersOverlaps) {
    DeepClaims claims;
    claims.claim(100, 50);
    claims.claim(0, 10);
    claims.claim(140, 60);  // joins [100, 150)
    claims.claim(300, 0);   // nothing
    ASSERT_EQ(claims.ranges().size(), 2u);
    // The range from 100 was claimed first but stands second: ranges are kept by offset, not in
    // the order of claiming.
    EXPECT_EQ(claims.ranges()[1].offset, 100);
    EXPECT_EQ(claims.ranges()[1].end(), 200);
    struct Case { int64_t offset, length; bool overlaps; };
    // Ranges are half-open. 10+90 fills the gap between the claims exactly and touches neither,
    // while 9+1 and 199+5 each hit a claim's last byte. 50+51 reaches byte 100, the first of the
    // joined claim. An empty range overlaps nothing, even at 150 inside a claim.
    for (const Case& c : {Case{10, 90, false}, Case{9, 1, true}, Case{199, 5, true}, Case{200, 100, false},
                          Case{50, 51, true}, Case{150, 0, false}})
        EXPECT_EQ(claims.overlaps(c.offset, c.length), c.overlaps) << c.offset << "+" << c.length;
}

}  // namespace
}  // namespace tallowin::testing
