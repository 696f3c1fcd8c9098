// Imaging a source with bad areas: the image holds every readable byte and
// zeros elsewhere, the map lists exactly the bad sectors, no sector is read
// more than 1 + retries times, a second run reads only what is missing, and
// a full target stops the run with the map kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/disk_imaging.h"
#include "support/test_files.h"

namespace tallowin::testing {
namespace {

constexpr int64_t kSector = 512;

// A failing medium: the in-memory image of the platform layer with
// unreadable ranges, each read counted per sector it covers.
class CountingSource {
public:
    // The drive must be mapped before ranges on it can be marked unreadable and before it is
    // opened. The platform shares image_, so bytes() shows the full content, including what lies
    // under the bad ranges.
    CountingSource(std::vector<std::byte> bytes, const std::vector<std::pair<int64_t, int64_t>>& bad)
        : image_(std::make_shared<std::vector<std::byte>>(std::move(bytes))) {
        platform_.map_memory('s', image_, true);
        for (const auto& [offset, length] : bad) platform_.add_unreadable_range('s', offset, length);
        volume_ = platform_.open_volume('s', false);
    }

    // Passes reads on to the owner's volume and counts them there. It keeps a reference, so the
    // CountingSource must outlive it.
    class Volume final : public RawVolume {
    public:
        explicit Volume(CountingSource& owner) : owner_(owner) {}
        int64_t read_at(std::byte* destination, std::size_t count, int64_t offset) override {
            // Counts before reading, so failed reads count too, and a sector covered only in part
            // counts as read. A read of 1024 bytes at 1024 counts sectors 2 and 3; sector 4 starts
            // at 2048, where the read ends.
            for (int64_t s = offset / kSector; s * kSector < offset + static_cast<int64_t>(count); ++s)
                ++owner_.reads_[s];
            return owner_.volume_->read_at(destination, count, offset);
        }
        // Refuses each write: imaging has no business changing its source.
        int64_t write_at(const std::byte*, std::size_t, int64_t) override { return -1; }
        int64_t size() const override { return owner_.volume_->size(); }

    private:
        CountingSource& owner_;
    };

    Volume volume() { return Volume(*this); }
    const std::vector<std::byte>& bytes() const { return *image_; }
    // Not const, so that a test can clear the counts between two runs. Indexing the map with an
    // unread sector adds an entry of zero, while count() leaves it as it is.
    std::map<int64_t, int>& reads() { return reads_; }

private:
    Platform platform_;
    std::shared_ptr<std::vector<std::byte>> image_;
    // Declared after platform_, and so destroyed before the platform that opened it.
    std::unique_ptr<RawVolume> volume_;
    std::map<int64_t, int> reads_;
};

// Stops the run after a number of progress checks, when asked to.
class StopAfter final : public ImagingObserver {
public:
    explicit StopAfter(int checks) : left_(checks) {}
    // With left_ at 10 the first ten calls return false and the eleventh returns true. That call
    // leaves left_ at -1, so later calls return false again: the request is made once. A negative
    // start never stops the run.
    bool stop_requested() override { return left_ >= 0 && left_-- == 0; }

private:
    int left_;
};

// Reads the file unformatted, so whitespace bytes are kept. A file that cannot be opened gives an
// empty vector, which the callers notice by its size or content.
std::vector<std::byte> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Ranges are offset and length, with the end excluded: {512, 512} holds 512 to 1023 but not 1024.
bool in_ranges(int64_t at, const std::vector<std::pair<int64_t, int64_t>>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return at >= r.first && at < r.first + r.second; });
}

// Options scaled down so that a small source has many blocks.
ImagingOptions small_blocks(int retries) {
    ImagingOptions options;
    // Blocks are 8 KiB, pieces 2 KiB and the longest skip four blocks. A source of 700 sectors
    // then has 43 whole blocks and a last one of 12 sectors, which also covers the short end.
    options.block_bytes = 16 * kSector;
    options.piece_bytes = 4 * kSector;
    options.max_skip_bytes = 64 * kSector;
    options.retries = retries;
    return options;
}

struct BadAreaCase {
    const char* name;
    // The bad ranges must lie within this many sectors and must not overlap, as the test adds up
    // their lengths to get the expected unreadable bytes.
    int64_t sectors;
    std::vector<std::pair<int64_t, int64_t>> bad;  // sector-aligned byte ranges
    int retries;
};

std::vector<BadAreaCase> bad_area_cases() {
    std::vector<BadAreaCase> cases = {
        {"healthy", 700, {}, 2},
        {"one_sector", 700, {{100 * kSector, kSector}}, 1},
        {"first_and_last_sector", 700, {{0, kSector}, {699 * kSector, kSector}}, 2},
        {"a_run_of_errors_across_skips", 900, {{30 * kSector, 40 * kSector}, {80 * kSector, 3 * kSector}, {200 * kSector, 17 * kSector}}, 3},
        {"source_not_a_whole_block", 701, {{650 * kSector, 2 * kSector}}, 2},
    };
    // A hundred bad ranges of one to four sectors, spread unevenly.
    BadAreaCase many{"a_hundred_ranges", 20000, {}, 2};
    // Range 0 is sector 0 alone, range 1 is sectors 210 and 211, and range 99 is sectors 19516 to
    // 19519, inside the 20000. Starts are at least 197 - 78 = 119 sectors apart, so ranges of up
    // to four sectors never touch.
    for (int i = 0; i < 100; ++i) many.bad.push_back({(i * 197 + (i % 7) * 13) * kSector, (1 + i % 4) * kSector});
    cases.push_back(many);
    return cases;
}

class ImagingBadAreas : public ::testing::TestWithParam<BadAreaCase> {};

TEST_P(ImagingBadAreas, EveryReadableByteCopiedBadSectorsZeroAndMappedReadsBounded) {
    const BadAreaCase& c = GetParam();
    CountingSource source(pattern(static_cast<std::size_t>(c.sectors * kSector), 7), c.bad);
    RecoveryTarget target("imaging");
    const int fd = ::open(target.file().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Extends the empty file to the source's size with zeros, so sectors that are never written
    // read back as zero and the image has its full length.
    ASSERT_EQ(::ftruncate(fd, c.sectors * kSector), 0);
    auto volume = source.volume();
    RescueMap map(volume.size());
    ImagingObserver observer;
    const ImagingResult result = copy_readable(volume, fd, map, small_blocks(c.retries), observer);
    ::close(fd);

    int64_t bad_bytes = 0;
    for (const auto& r : c.bad) bad_bytes += r.second;
    EXPECT_EQ(result.end, ImagingEnd::complete);
    EXPECT_EQ(result.unreadable, bad_bytes);
    EXPECT_EQ(result.copied, c.sectors * kSector - bad_bytes);

    const auto image = read_file(target.file());
    ASSERT_EQ(image.size(), source.bytes().size());
    // Counts the wrong bytes and checks the sum once: the largest case has 10,240,000 bytes, and a
    // check on each could print as many failures.
    int64_t wrong = 0;
    for (int64_t at = 0; at < static_cast<int64_t>(image.size()); ++at) {
        const std::byte expected = in_ranges(at, c.bad) ? std::byte{0} : source.bytes()[static_cast<std::size_t>(at)];
        wrong += image[static_cast<std::size_t>(at)] != expected;
    }
    EXPECT_EQ(wrong, 0);

    // The map's unreadable ranges are exactly the bad ones, merged where they touch.
    std::vector<std::pair<int64_t, int64_t>> expected_bad = c.bad;
    std::sort(expected_bad.begin(), expected_bad.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto& r : expected_bad) {
        // Joins a range that starts just where the last one ends: sectors 30 to 69 followed by 70
        // to 72 become one range of 43. The sort above is needed for this, as only the last merged
        // range is compared.
        if (!merged.empty() && merged.back().first + merged.back().second == r.first) merged.back().second += r.second;
        else merged.push_back(r);
    }
    std::vector<std::pair<int64_t, int64_t>> mapped;
    // Asks for failed and untried ranges as well as bad ones, so a readable area the run left
    // behind shows up as an extra range.
    for (const MapRange& r : map.with_state({RangeState::bad, RangeState::failed, RangeState::untried}))
        mapped.push_back({r.start, r.length});
    EXPECT_EQ(mapped, merged);

    // A bad sector is read once in the passes over the source, then once per retry.
    for (const auto& [offset, length] : c.bad)
        for (int64_t s = offset / kSector; s < (offset + length) / kSector; ++s)
            EXPECT_EQ(source.reads()[s], 1 + c.retries) << "sector " << s;
    // The bound holds for readable sectors too. They may be read again when a larger read around
    // them fails, but with one retry no sector may be read more than twice.
    const int most = std::max_element(source.reads().begin(), source.reads().end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; })->second;
    EXPECT_LE(most, 1 + c.retries);
}

// The case name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores and wants each name once.
INSTANTIATE_TEST_SUITE_P(Sources, ImagingBadAreas, ::testing::ValuesIn(bad_area_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Imaging, AResumedRunReadsOnlyWhatTheMapLacks) {
    const std::vector<std::pair<int64_t, int64_t>> bad = {{40 * kSector, 2 * kSector}, {300 * kSector, kSector}};
    CountingSource source(pattern(500 * kSector, 3), bad);
    RecoveryTarget target("imaging-resume");
    const int fd = ::open(target.file().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 500 * kSector), 0);
    auto volume = source.volume();
    RescueMap first(volume.size());
    StopAfter stop(10);
    EXPECT_EQ(copy_readable(volume, fd, first, small_blocks(1), stop).end, ImagingEnd::stopped);
    // Without anything copied before the stop, the check below that copied sectors are not read
    // again would have nothing to look at.
    ASSERT_GT(first.bytes(RangeState::copied), 0);
    ASSERT_LT(first.bytes(RangeState::copied), 498 * kSector);

    // The map as a file says it, read back.
    std::string why;
    // The second run works from the parsed text, not from the map in memory, so whatever the text
    // loses would be lost to the resumed run.
    auto resumed = RescueMap::parse(first.text("/dev/failing"), why);
    ASSERT_TRUE(resumed) << why;
    const std::vector<MapRange> copied_before = first.with_state({RangeState::copied});
    // Drops the first run's counts, so that the checks below see only the reads of the second.
    source.reads().clear();
    ImagingObserver observer;
    const ImagingResult result = copy_readable(volume, fd, *resumed, small_blocks(1), observer);
    ::close(fd);
    EXPECT_EQ(result.end, ImagingEnd::complete);
    // The total for the whole source, two bad sectors plus one, whichever run came upon them.
    EXPECT_EQ(result.unreadable, 3 * kSector);
    // The ranges come from the first map, not the parsed one, so a copied range lost in the text
    // would be read again and fail here.
    for (const MapRange& r : copied_before)
        for (int64_t s = r.start / kSector; s < (r.start + r.length) / kSector; ++s)
            EXPECT_EQ(source.reads().count(s), 0u) << "sector " << s << " was copied already";
    const auto image = read_file(target.file());
    // Both runs wrote to the same file, so this covers sectors from before and after the stop.
    for (int64_t at = 0; at < 500 * kSector; at += kSector) {
        const std::byte expected = in_ranges(at, bad) ? std::byte{0} : source.bytes()[static_cast<std::size_t>(at)];
        ASSERT_EQ(image[static_cast<std::size_t>(at)], expected) << "at " << at;
    }
}

TEST(Imaging, AFullTargetStopsTheRunWithNothingMarkedCopied) {
    CountingSource source(pattern(64 * kSector, 5), {});
    // On Linux each write to this device fails with "no space left", which stands in for a full
    // disk without filling one.
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    auto volume = source.volume();
    RescueMap map(volume.size());
    ImagingObserver observer;
    const ImagingResult result = copy_readable(volume, fd, map, small_blocks(1), observer);
    ::close(fd);
    EXPECT_EQ(result.end, ImagingEnd::target_full);
    EXPECT_EQ(map.bytes(RangeState::copied), 0);
    // The source could be read, but nothing was stored, so all 64 sectors stay untried and a
    // resumed run would read them again.
    EXPECT_EQ(map.bytes(RangeState::untried), 64 * kSector);
}

TEST(RescueMapFile, RoundTripsAndRefusesMapsThatAreNotWhole) {
    RescueMap map(10 * kSector);
    map.mark(2 * kSector, 3 * kSector, RangeState::copied);
    // Falls on the last of the three sectors marked just before, so the map to be written holds
    // neighbouring ranges of different states.
    map.mark(4 * kSector, kSector, RangeState::bad);
    map.mark(8 * kSector, 2 * kSector, RangeState::failed);
    std::string why;
    const auto back = RescueMap::parse(map.text("disk\nname"), why);
    ASSERT_TRUE(back) << why;
    ASSERT_EQ(back->ranges().size(), map.ranges().size());
    for (std::size_t i = 0; i < map.ranges().size(); ++i) {
        EXPECT_EQ(back->ranges()[i].start, map.ranges()[i].start);
        EXPECT_EQ(back->ranges()[i].length, map.ranges()[i].length);
        EXPECT_EQ(back->ranges()[i].state, map.ranges()[i].state);
    }
    // A line break kept in the source's name would put "name" on a line of its own, where the
    // parser would take it for a range.
    EXPECT_EQ(map.text("disk\nname").find("disk\nname"), std::string::npos);

    // A rescue tool's map, with its status line first and a "not scraped" area.
    const auto rescued = RescueMap::parse(
        "# Mapfile\n0x00000400     ?               1\n#      pos        size  status\n"
        "0x00000000  0x00000400  +\n0x00000400  0x00000200  /\n0x00000600  0x00000200  -\n", why);
    // The first line without a # is the tool's status, not a range. The size is the end of the
    // last range, 0x600 + 0x200 = 0x800. The "/" area counts as failed and the "-" area as bad.
    ASSERT_TRUE(rescued) << why;
    EXPECT_EQ(rescued->size(), 0x800);
    EXPECT_EQ(rescued->bytes(RangeState::failed), 0x200);
    EXPECT_EQ(rescued->bytes(RangeState::bad), 0x200);

    // Ranges must follow each other without a gap, an overlap or an empty one. The case with
    // 0x7fffffffffffffff starts its second range at the largest int64_t, so adding its length of
    // 0x10 would overflow.
    const struct {
        const char* text;
        const char* why;
    } refused[] = {
        {"# nothing\n", "no range"},
        {"0x0 0x200 +\n0x400 0x200 ?\n", "does not follow"},
        {"0x0 0x200 +\n0x100 0x200 ?\n", "does not follow"},
        {"0x0 0x200 x\n", "unknown state"},
        {"0x0 zz +\n", "cannot be read"},
        {"0x0 0x0 +\n", "does not follow"},
        {"0x0 0x7fffffffffffffff +\n0x7fffffffffffffff 0x10 ?\n", "does not follow"},
        {"0x0\n", "not \"position size state\""},
    };
    for (const auto& r : refused) {
        // Cleared so that the message of the entry before cannot satisfy the check for this one.
        why.clear();
        EXPECT_FALSE(RescueMap::parse(r.text, why)) << r.text;
        EXPECT_NE(why.find(r.why), std::string::npos) << r.text << ": " << why;
    }
}

TEST(RunImaging, RefusesToReplaceAFileOrToWriteOntoItsSource) {
    RecoveryTarget folder("imaging-run");
    const std::string source = (folder.folder / "source.img").string();
    {
        // The inner block closes the stream, so that all 64 KiB are in the file before an imaging
        // run opens it.
        std::ofstream out(source, std::ios::binary);
        const auto bytes = pattern(64 * 1024, 9);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ImagingObserver observer;
    ImagingRequest onto_itself{source, source, "", false, {}};
    EXPECT_EQ(run_imaging(onto_itself, observer).refusal, ImagingRefusal::target_on_source);
    // The image path is the file that exists; the map goes to an unused name, so only the image
    // can cause the refusal.
    ImagingRequest over_a_file{source, source + ".map", (folder.folder / "other.map").string(), false, {}};
    std::ofstream(source + ".map") << "kept";
    EXPECT_EQ(run_imaging(over_a_file, observer).refusal, ImagingRefusal::target_exists);
    // Still the four bytes of "kept": the refusal came before the file was opened for truncation.
    EXPECT_EQ(read_file(source + ".map").size(), 4u);

    // A whole run, then a resume that finds nothing to read.
    const std::string image = (folder.folder / "copy.img").string();
    // With the map path left empty, the map is written beside the image as copy.img.map, which is
    // read below.
    ImagingReport report = run_imaging({source, image, "", false, {}}, observer);
    ASSERT_EQ(report.refusal, ImagingRefusal::none) << report.detail;
    EXPECT_EQ(report.result.end, ImagingEnd::complete);
    EXPECT_EQ(read_file(image), read_file(source));
    EXPECT_NE(read_file(image + ".map").size(), 0u);
    // Without the resume flag even the files of a finished run of the same source are refused.
    EXPECT_EQ(run_imaging({source, image, "", false, {}}, observer).refusal, ImagingRefusal::target_exists);
    report = run_imaging({source, image, "", true, {}}, observer);
    EXPECT_EQ(report.refusal, ImagingRefusal::none) << report.detail;
    // Counts all that the map holds as copied, not just what this run added, so a resume of a
    // finished image still reports 65536.
    EXPECT_EQ(report.result.copied, 64 * 1024);

    // A map of another source's size is not continued.
    std::ofstream(image + ".map") << "0x0 0x200 +\n";
    // The map on disk now covers 0x200 = 512 bytes, while the source has 65536.
    EXPECT_EQ(run_imaging({source, image, "", true, {}}, observer).refusal, ImagingRefusal::map_unusable);
}

}  // namespace
}  // namespace tallowin::testing
