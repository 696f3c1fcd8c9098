// TIFF and the camera raw files built on it (CR2, NEF, ARW, DNG): the
// directories are walked after the pass, since they may lie anywhere in the
// file; the extent is the furthest byte that a directory, a value, a strip,
// a tile, a sub-directory or an embedded JPEG reaches.
#include <algorithm>
#include <vector>

#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

constexpr int64_t kHeaderBytes = 16;
constexpr std::size_t kEntryBytes = 12;
constexpr int kMostDirectories = 64;
constexpr uint32_t kMostEntries = 1024;
constexpr uint32_t kMostOffsets = 65536;
// A raw file of the largest cameras stays well under this.
constexpr int64_t kLargestTiff = int64_t{1} << 31;

enum Tag : uint16_t {
    kMake = 271, kStripOffsets = 273, kStripByteCounts = 279, kSubIfds = 330, kTileOffsets = 324,
    kTileByteCounts = 325, kJpegOffset = 513, kJpegLength = 514, kExifIfd = 34665, kDngVersion = 50706,
};

int64_t type_bytes(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

class TiffWalker : public Walker {
public:
    Want first() override { return Want::need(0, kHeaderBytes); }
    std::string_view ext() const override { return ext_; }

    Want take(int64_t, Bytes data) override {
        big_ = starts_with(data, "MM");
        if (!starts_with(data, big_ ? "MM" : "II") || u16(data, 2) != 42) return Want::not_this();
        if (!big_ && starts_with(data.subspan(8), "CR\x02")) ext_ = "cr2";
        return u32(data, 4) >= 8 ? Want::after_pass() : Want::not_this();
    }

    Want resolve(const CandidateReader& read) override {
        std::vector<std::byte> header(8);
        if (read(0, header.data(), 8) != 8) return Want::not_this();
        std::vector<uint32_t> queue{u32(header, 4)};
        int visited = 0;
        while (!queue.empty() && visited < kMostDirectories) {
            const uint32_t at = queue.back();
            queue.pop_back();
            if (at < 8 || std::find(seen_.begin(), seen_.end(), at) != seen_.end()) continue;
            seen_.push_back(at);
            ++visited;
            if (!directory(read, at, queue)) return visited == 1 ? Want::not_this() : Want::cut(end_);
        }
        return end_ > kLargestTiff ? Want::cut(kLargestTiff) : Want::end(end_);
    }

private:
    uint16_t u16(Bytes b, std::size_t at) const { return big_ ? u16be(b, at) : u16le(b, at); }
    uint32_t u32(Bytes b, std::size_t at) const { return big_ ? u32be(b, at) : u32le(b, at); }
    void reach(int64_t end) { end_ = std::max(end_, end); }

    // The values of an entry with `count` numbers (short or long).
    std::vector<uint32_t> values(const CandidateReader& read, Bytes entry) const {
        const uint16_t type = u16(entry, 2);
        const uint32_t count = std::min(u32(entry, 4), kMostOffsets);
        const int64_t size = type_bytes(type);
        std::vector<uint32_t> out;
        if (size != 2 && size != 4) return out;
        std::vector<std::byte> raw(static_cast<std::size_t>(size * count));
        if (size * count <= 4) {
            std::copy(entry.begin() + 8, entry.begin() + 8 + static_cast<std::ptrdiff_t>(raw.size()), raw.begin());
        } else if (read(u32(entry, 8), raw.data(), static_cast<int64_t>(raw.size())) !=
                   static_cast<int64_t>(raw.size())) {
            return out;
        }
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(size == 2 ? u16(raw, i * 2) : u32(raw, i * 4));
        return out;
    }

    bool directory(const CandidateReader& read, uint32_t at, std::vector<uint32_t>& queue) {
        std::vector<std::byte> count_bytes(2);
        if (read(at, count_bytes.data(), 2) != 2) return false;
        const uint16_t count = u16(count_bytes, 0);
        if (count == 0 || count > kMostEntries) return false;
        const int64_t bytes = 2 + int64_t{count} * static_cast<int64_t>(kEntryBytes) + 4;
        std::vector<std::byte> ifd(static_cast<std::size_t>(bytes));
        if (read(at, ifd.data(), bytes) != bytes) return false;
        reach(at + bytes);
        std::vector<uint32_t> strips, strip_sizes, tiles, tile_sizes;
        uint32_t jpeg = 0, jpeg_length = 0;
        for (uint16_t i = 0; i < count; ++i) {
            const Bytes entry = Bytes(ifd).subspan(2 + i * kEntryBytes, kEntryBytes);
            const uint16_t tag = u16(entry, 0), type = u16(entry, 2);
            const int64_t size = type_bytes(type);
            if (size == 0) continue;
            const int64_t value_bytes = size * u32(entry, 4);
            if (value_bytes > 4) reach(int64_t{u32(entry, 8)} + value_bytes);
            switch (tag) {
                case kMake: make(read, entry, value_bytes); break;
                case kDngVersion: ext_ = "dng"; break;
                case kStripOffsets: strips = values(read, entry); break;
                case kStripByteCounts: strip_sizes = values(read, entry); break;
                case kTileOffsets: tiles = values(read, entry); break;
                case kTileByteCounts: tile_sizes = values(read, entry); break;
                case kJpegOffset: jpeg = u32(entry, 8); break;
                case kJpegLength: jpeg_length = u32(entry, 8); break;
                case kSubIfds: case kExifIfd:
                    for (uint32_t sub : values(read, entry)) queue.push_back(sub);
                    break;
                default: break;
            }
        }
        for (std::size_t i = 0; i < std::min(strips.size(), strip_sizes.size()); ++i)
            reach(int64_t{strips[i]} + strip_sizes[i]);
        for (std::size_t i = 0; i < std::min(tiles.size(), tile_sizes.size()); ++i)
            reach(int64_t{tiles[i]} + tile_sizes[i]);
        if (jpeg > 0) reach(int64_t{jpeg} + jpeg_length);
        if (const uint32_t next = u32(ifd, static_cast<std::size_t>(bytes - 4)); next != 0) queue.push_back(next);
        return true;
    }

    void make(const CandidateReader& read, Bytes entry, int64_t length) {
        char text[8] = {};
        const int64_t n = std::min<int64_t>(length, 7);
        if (length <= 4)
            std::copy(entry.begin() + 8, entry.begin() + 8 + n, reinterpret_cast<std::byte*>(text));
        else if (read(u32(entry, 8), reinterpret_cast<std::byte*>(text), n) != n)
            return;
        const std::string_view maker(text);
        if (ext_ != "tif") return;
        if (maker.starts_with("NIKON")) ext_ = "nef";
        if (maker.starts_with("SONY")) ext_ = "arw";
    }

    bool big_ = false;
    std::string_view ext_ = "tif";
    int64_t end_ = 8;
    std::vector<uint32_t> seen_;
};

bool matches(Bytes s) {
    return (starts_with(s, "II") && u16le(s, 2) == 42) || (starts_with(s, "MM") && u16be(s, 2) == 42);
}
constexpr std::string_view kExts[] = {"tif", "cr2", "nef", "arw", "dng"};

}  // namespace

const Format kTiffFormat{kExts, "IM", matches, [] { return std::unique_ptr<Walker>(new TiffWalker); }};

}  // namespace tallowin::carve
