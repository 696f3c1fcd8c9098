// The validators over composed volumes: where each file ends, fed block by
// block in several block sizes (a structure cut by a block's end must come
// out the same), and the same as a walk over the whole volume at once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "carve/carve_driver.h"
#include "carve_samples.h"

namespace tallowin::carve {
namespace {

using samples::Blob;

// What one carved file should come out as, in bytes from the volume's start. Equality compares
// every field, so a right length with a wrong extension still fails.
struct Expect {
    int64_t start;
    int64_t length;
    bool whole;
    std::string ext;
    bool operator==(const Expect&) const = default;
};

// Lets a failed comparison print readable findings: the PNG with a bad CRC shows as png@1024+33
// cut.
std::ostream& operator<<(std::ostream& out, const Expect& e) {
    return out << e.ext << "@" << e.start << "+" << e.length << (e.whole ? " whole" : " cut");
}

// A volume and the findings it should give, built together so that the two cannot drift apart. It
// ends at its last file's last byte unless a case resizes it, and the cases about the volume's end
// depend on that.
struct Volume {
    Blob bytes;
    std::vector<Expect> expected;
    // Places `file` at `sector`; `length` and `whole` as the walk should find them.
    void put(int64_t sector, const Blob& file, std::string ext, int64_t length = -1, bool whole = true) {
        const auto at = static_cast<std::size_t>(sector * 512);
        // Only grows, so files can be placed in any order; the gaps are filled with zeros.
        if (bytes.size() < at + file.size()) bytes.resize(at + file.size());
        std::memcpy(bytes.data() + at, file.data(), file.size());
        // A negative length stands for the file's full size.
        expected.push_back({sector * 512, length < 0 ? static_cast<int64_t>(file.size()) : length, whole, std::move(ext)});
    }
};

std::vector<const Format*> all_formats() { return {formats().begin(), formats().end()}; }

// The reader keeps a reference, so the bytes must outlive it and must not be resized while it is
// in use.
CandidateReader reader_of(const Blob& bytes) {
    return [&bytes](int64_t at, std::byte* into, int64_t count) -> int64_t {
        const auto size = static_cast<int64_t>(bytes.size());
        if (at < 0 || at >= size) return 0;
        // A read across the end comes back short: 4096 bytes asked at 12288 of a 14048-byte volume
        // give 1760.
        const int64_t n = std::min(count, size - at);
        std::memcpy(into, bytes.data() + at, static_cast<std::size_t>(n));
        return n;
    };
}

// Feeds the volume in order, with a shorter last block if the size does not divide evenly. The
// block size must not be zero, or the loop would never advance.
std::vector<Expect> carve_in_blocks(const Blob& bytes, std::size_t block) {
    CandidateFeeder feeder(all_formats());
    for (std::size_t at = 0; at < bytes.size(); at += block)
        feeder.search(static_cast<int64_t>(at), Bytes(bytes).subspan(at, std::min(block, bytes.size() - at)));
    std::vector<Expect> out;
    for (const Carved& c : feeder.finish(reader_of(bytes))) out.push_back({c.start, c.length, c.whole, std::string(c.ext)});
    return out;
}

struct Case {
    const char* name;
    std::function<Volume()> make;
};

// Files start at least 99 sectors apart, so each sample must stay under 50688 bytes or the next
// one would overwrite its end. The three ZIPs differ in their entry names, which decide between
// zip, odt and docx.
Volume every_format_whole() {
    Volume v;
    v.put(1, samples::jpeg(1, 20000, false, 300), "jpg");
    v.put(100, samples::png(2, 9000), "png");
    v.put(200, samples::gif(3, 3000), "gif");
    v.put(300, samples::bmp(40, 30), "bmp");
    v.put(400, samples::wav(4, 5000), "wav");
    v.put(500, samples::pdf(5, 7000), "pdf");
    v.put(600, samples::sqlite(6), "sqlite");
    v.put(700, samples::zip(7, {"a.txt", "b.bin"}, 3000), "zip");
    v.put(800, samples::zip(8, {"mimetype", "content.xml"}, 2000), "odt");
    v.put(900, samples::zip(9, {"[Content_Types].xml", "word/document.xml"}, 1000), "docx");
    v.put(1000, samples::mp4(10, 6000, "qt  "), "mov");
    v.put(1100, samples::ogg(11, 3), "ogg");
    v.put(1200, samples::tiff(12, 4000), "tif");
    v.put(1300, samples::seven_zip(13, 5000), "7z");
    v.put(1400, samples::rar5(14, 3000), "rar");
    v.put(1500, samples::mp3(15, 6), "mp3");
    v.bytes.resize(1600 * 512);
    return v;
}

// A thumbnail inside APP1 that begins a sector is found as a candidate of
// its own, inside the whole picture (the search drops it later).
Volume thumbnail_inside() {
    Volume v;
    const Blob outer = samples::jpeg(20, 5000, true);
    v.put(2, outer, "jpg");
    v.expected.push_back({3 * 512, 0, true, "jpg"});
    v.bytes.resize(64 * 512);
    // The thumbnail is a whole JPEG too: its length is its EOI's end.
    const Blob thumb = samples::jpeg(21, 600);
    // Holds only while the thumbnail embedded in the outer sample is as long as this separate
    // picture.
    v.expected.back().length = static_cast<int64_t>(thumb.size());
    return v;
}

// The volume is not resized after the put, so it ends at 2048 + 12000 = 14048, in the middle of
// the picture.
Volume jpeg_cut_by_the_volume_end() {
    Volume v;
    const Blob picture = samples::jpeg(30, 30000);
    v.put(4, Blob(picture.begin(), picture.begin() + 12000), "jpg", 12000, false);
    return v;
}

Volume png_with_a_bad_crc() {
    Volume v;
    Blob picture = samples::png(40, 3000);
    picture[33 + 8 + 100] ^= std::byte{1};  // a byte of IDAT's data
    // The eight signature bytes and the 25-byte IHDR chunk make 33, the end of the last chunk
    // whose CRC still holds.
    v.put(2, picture, "png", 33, false);
    v.bytes.resize(32 * 512);
    return v;
}

Volume zip_with_a_damaged_directory() {
    Volume v;
    Blob archive = samples::zip(50, {"one.bin", "two.bin"}, 2500);
    // The central directory's second entry loses its signature.
    const std::size_t directory = 2 * (30 + 7 + 2500);
    // Each local entry takes 30 + 7 + 2500 = 2537 bytes, so the directory starts at 5074. Its
    // first entry takes 46 + 7 = 53, which puts the changed byte at 5127. The expected end is
    // 5074, before the whole directory, although its first entry is intact.
    archive[directory + 46 + 7] = std::byte{'X'};
    v.put(2, archive, "zip", static_cast<int64_t>(directory), false);
    v.bytes.resize(32 * 512);
    return v;
}

Volume mp4_running_past_the_volume() {
    Volume v;
    const Blob movie = samples::mp4(60, 40000);
    const int64_t kept = 20000;
    v.put(2, Blob(movie.begin(), movie.begin() + kept), "mp4", kept, false);
    return v;
}

Volume nothing_in_noise() {
    Volume v;
    v.bytes = samples::noise(70, 256 * 1024);
    return v;
}

const Case kCases[] = {
    {"every format whole", every_format_whole},
    {"a thumbnail inside a JPEG", thumbnail_inside},
    {"a JPEG cut mid-scan by the volume's end", jpeg_cut_by_the_volume_end},
    {"a PNG with a bad CRC", png_with_a_bad_crc},
    {"a ZIP with a damaged central directory", zip_with_a_damaged_directory},
    {"an MP4 whose box runs past the volume", mp4_running_past_the_volume},
    {"noise with no signature", nothing_in_noise},
};

TEST(CarveWalk, EachFileEndsWhereItsStructureSaysInEveryBlockSize) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Volume v = c.make();
        // The feeder's findings are compared as an ordered list, so the expected ones must be
        // sorted by start.
        std::sort(v.expected.begin(), v.expected.end(), [](const Expect& a, const Expect& b) { return a.start < b.start; });
        // The last size feeds the whole volume as a single block.
        for (std::size_t block : {std::size_t{512}, std::size_t{4096}, std::size_t{1} << 16, v.bytes.size()}) {
            SCOPED_TRACE(block);
            EXPECT_EQ(carve_in_blocks(v.bytes, block), v.expected);
        }
        // The incremental walk agrees with a walk over the volume at once.
        for (const Expect& e : v.expected) {
            const Format* format = nullptr;
            // The first matching format in the list wins.
            for (const Format* f : formats())
                if (f->matches(Bytes(v.bytes).subspan(static_cast<std::size_t>(e.start))) && !format) format = f;
            ASSERT_NE(format, nullptr);
            auto walker = format->make();
            const CandidateReader whole = reader_of(v.bytes);
            const CandidateReader from = [&](int64_t at, std::byte* into, int64_t count) {
                // The walker counts from its file's first byte, so its offset 0 is byte 1536 of
                // the volume for the thumbnail.
                return whole(e.start + at, into, count);
            };
            // The limit is what remains of the volume, not the file's length, so the walker has to
            // find the end itself.
            Want last = walk_all(*walker, from, static_cast<int64_t>(v.bytes.size()) - e.start);
            // A walk that ends by asking for later has not settled the end yet; resolve does so
            // with free access to the bytes.
            if (last.kind == Want::later) last = walker->resolve(from);
            EXPECT_EQ(last.at, e.length) << e;
        }
    }
}

}  // namespace
}  // namespace tallowin::carve
