// The carver as the deep pass runs it: findings placed around what earlier
// searchers claimed, a picture's thumbnail not listed, a file cut where
// something else begins, a JPEG found in two pieces, and every finding
// copied back byte for byte, also through a whole scan of a FAT volume.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "carve/carve_search.h"
#include "carve_samples.h"
#include "commands/deep_scan.h"
#include "commands/memory_recovery.h"
#include "commands/scan_command.h"
#include "core/services.h"
#include "support/recording_host.h"
#include "support/test_files.h"
#include "support/test_volume.h"

namespace tallowin {
namespace {

using carve::samples::Blob;
using testing::RecordingHost;
using testing::RecoveryTarget;

void put(Blob& image, int64_t at, const Blob& file) {
    std::memcpy(image.data() + at, file.data(), file.size());
}

struct Carving {
    RecordingHost host;
    Session session{host};
    testing::Image image;

    explicit Carving(std::size_t bytes) : image(testing::make_image(bytes)) {}

    // Runs the pass with the carver alone; `claim` stands for what the
    // engine's searcher would have claimed.
    void run(const std::vector<ByteRange>& claimed = {}) {
        session.CurrentDrive = testing::add_memory_drive(session, 'c', image);
        auto searcher = make_carve_searcher(session);
        ASSERT_NE(searcher, nullptr);
        DeepSearcher* order[] = {searcher.get()};
        run_deep_pass(session, order, static_cast<int64_t>(image->size()));
        DeepClaims claims;
        for (const ByteRange& r : claimed) claims.claim(r.offset, r.length);
        searcher->finish(session, claims);
    }

    const FileInfo* at(int64_t offset) const {
        for (const FileInfo& f : session.findings())
            if (f.origin == FindingOrigin::carved && f.entry_cluster == offset) return &f;
        return nullptr;
    }
    int carved() const {
        int n = 0;
        for (const FileInfo& f : session.findings()) n += f.origin == FindingOrigin::carved;
        return n;
    }

    Blob recovered(const FileInfo& file) {
        RecoveryTarget target("carve");
        const FileOutcome outcome = recover_carved_file(session, file, target.file());
        EXPECT_TRUE(outcome.done_whole()) << file.name.str();
        return testing::read_file(target.file());
    }
};

TEST(CarveSearch, FindingsAreNamedPlacedRatedAndRecoveredByteForByte) {
    Carving c(4 << 20);
    const Blob picture = carve::samples::jpeg(1, 40000, true);
    const Blob archive = carve::samples::zip(2, {"a.txt", "b.txt"}, 5000);
    const Blob cut_jpg = carve::samples::jpeg(3, 20000);
    const Blob next = carve::samples::gif(4, 14000);  // over all the rest of the JPEG
    put(*c.image, 64 * 512, picture);
    put(*c.image, 400 * 512, archive);
    // A JPEG whose end a GIF overwrote: cut where the GIF begins.
    put(*c.image, 600 * 512, cut_jpg);
    put(*c.image, 620 * 512, next);
    c.run();

    ASSERT_EQ(c.carved(), 4);  // the thumbnail inside the JPEG is not one
    const FileInfo* jpg = c.at(64 * 512);
    ASSERT_NE(jpg, nullptr);
    EXPECT_EQ(jpg->name.str(), "f0000064.jpg");  // by sector: the image has no cluster geometry
    EXPECT_EQ(jpg->path.str(), "C:\\Carved files\\");
    EXPECT_EQ(status_text(c.session, jpg->status), status_text(c.session, 80));
    EXPECT_EQ(c.recovered(*jpg), picture);
    EXPECT_EQ(c.recovered(*c.at(400 * 512)), archive);

    const FileInfo* cut = c.at(600 * 512);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->size, 20 * 512);
    EXPECT_EQ(status_text(c.session, cut->status), status_text(c.session, 20));
    EXPECT_EQ(c.recovered(*cut), Blob(cut_jpg.begin(), cut_jpg.begin() + 20 * 512));
    EXPECT_EQ(c.recovered(*c.at(620 * 512)), next);

    // The preview copies a carved finding through the same recovery.
    const auto preview = recover_to_memory(c.session, *jpg, 1 << 20);
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(*preview, picture);
}

TEST(CarveSearch, ClaimedBytesAreLeftAloneAndCutWhatRunsIntoThem) {
    Carving c(2 << 20);
    const Blob inside = carve::samples::png(5, 3000);
    const Blob running = carve::samples::wav(6, 30000);
    put(*c.image, 100 * 512, inside);
    put(*c.image, 300 * 512, running);
    c.run({{90 * 512, 20 * 512}, {310 * 512, 100 * 512}});
    EXPECT_EQ(c.at(100 * 512), nullptr);
    const FileInfo* wav = c.at(300 * 512);
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->size, 10 * 512);
    EXPECT_LE(wav->status, 33);
}

TEST(CarveSearch, TypesNarrowTheCarving) {
    Carving c(1 << 20);
    put(*c.image, 10 * 512, carve::samples::png(7, 2000));
    put(*c.image, 40 * 512, carve::samples::gif(8, 2000));
    c.session.deep_scan.carve_types = {"gif"};
    c.run();
    EXPECT_EQ(c.carved(), 1);
    EXPECT_NE(c.at(40 * 512), nullptr);
}

TEST(CarveSearch, AJpegInTwoPiecesIsFoundWhole) {
    // Clusters of 4 KiB from byte 0x4000: the first piece fills three of
    // them, another file's cluster follows, then two free ones of noise
    // and the rest of the picture.
    Carving c(2 << 20);
    const Blob picture = carve::samples::jpeg(9, 30000, false, 500);
    const int64_t heap = 0x4000, cluster = 4096;
    const int64_t first = heap + 10 * cluster, split = 3 * cluster, second = first + 6 * cluster;
    put(*c.image, first, Blob(picture.begin(), picture.begin() + split));
    put(*c.image, first + split, carve::samples::png(10, 3000));
    put(*c.image, first + 4 * cluster, carve::samples::noise(11, 2 * cluster));
    put(*c.image, second, Blob(picture.begin() + split, picture.end()));
    c.session.CurrentDrive = testing::add_memory_drive(c.session, 'c', c.image);
    DriveInfo& drive = c.session.current_drive();
    drive.cluster_size = static_cast<int32_t>(cluster);
    drive.heap_offset = heap;
    auto searcher = make_carve_searcher(c.session);
    DeepSearcher* order[] = {searcher.get()};
    run_deep_pass(c.session, order, static_cast<int64_t>(c.image->size()));
    DeepClaims claims;
    searcher->finish(c.session, claims);

    const FileInfo* jpg = c.at(first);
    ASSERT_NE(jpg, nullptr);
    EXPECT_EQ(jpg->name.str(), "f0000012.jpg");  // cluster 2 + 10
    EXPECT_EQ(jpg->first_piece_bytes(), split);
    EXPECT_EQ(jpg->second_piece_offset(), second);
    EXPECT_GT(jpg->status, 66);
    EXPECT_EQ(c.recovered(*jpg), picture);
    EXPECT_NE(c.at(first + split), nullptr);  // the PNG between is a finding of its own
}

// A whole scan with the deep pass: the FAT fixture's free space holds
// files of several types; each comes back byte for byte, and none of the
// fixture's own findings is carved again as a text.
// A finding keeps its two pieces in the bytes a carved file has no entry
// for: the largest ones that fit come back exactly, larger ones are refused
// and leave the finding in one piece, and nothing but a carved file has any.
TEST(CarveSearch, TwoPiecesFitTheFindingsRecordOrAreRefused) {
    struct Case { int64_t first, second; bool kept; };
    for (const Case c : {Case{40960, 2195456, true}, Case{(int64_t{1} << 32) - 1, (int64_t{1} << 48) - 1, true},
                         Case{int64_t{1} << 32, 4096, false}, Case{4096, int64_t{1} << 48, false}, Case{-1, 4096, false}}) {
        FileInfo file;
        file.origin = FindingOrigin::carved;
        EXPECT_EQ(file.set_pieces(c.first, c.second), c.kept) << c.first << " " << c.second;
        EXPECT_EQ(file.first_piece_bytes(), c.kept ? c.first : 0);
        EXPECT_EQ(file.second_piece_offset(), c.kept ? c.second : 0);
    }
    FileInfo entry;
    entry.short_name_tail.fill(0xFF);  // a FAT entry's name bytes
    EXPECT_FALSE(entry.set_pieces(4096, 8192));
    EXPECT_EQ(entry.first_piece_bytes(), 0);
    EXPECT_EQ(entry.second_piece_offset(), 0);
}

TEST(CarveSearch, AScanWithTheDeepPassCarvesTheFreeSpaceOfAFatVolume) {
    RecordingHost host;
    Session session(host);
    testing::Image image = testing::load_image(testing::fixture_path("fat/fat16.img"));
    const std::vector<Blob> files = {carve::samples::jpeg(20, 60000), carve::samples::png(21, 30000),
                                     carve::samples::pdf(22, 20000), carve::samples::zip(23, {"x", "y"}, 9000),
                                     carve::samples::mp4(24, 50000), carve::samples::sqlite(12)};
    std::vector<int64_t> places;
    int64_t at = 4 << 20;
    for (const Blob& file : files) {
        put(*image, at, file);
        places.push_back(at);
        at += (static_cast<int64_t>(file.size()) / 4096 + 2) * 4096;
    }
    testing::add_memory_drive(session, 'c', image);
    session.deep_scan.enabled = true;
    ASSERT_TRUE(scan(session));
    std::vector<const FileInfo*> carved;
    for (const FileInfo& f : session.findings())
        if (f.origin == FindingOrigin::carved) carved.push_back(&f);
    ASSERT_EQ(carved.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileInfo* found = nullptr;
        for (const FileInfo* f : carved)
            if (f->entry_cluster == places[i]) found = f;
        ASSERT_NE(found, nullptr) << i;
        RecoveryTarget target("carve-scan");
        ASSERT_TRUE(recover_carved_file(session, *found, target.file()).done_whole());
        EXPECT_EQ(testing::read_file(target.file()), files[i]) << found->name.str();
    }
}

}  // namespace
}  // namespace tallowin
