// PNG: the signature, IHDR first, then every chunk by its length with its
// CRC checked, up to IEND. A bad CRC breaks the file at that chunk.
#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
constexpr int64_t kChunkHeader = 8;  // length, type
constexpr int64_t kCrcBytes = 4;
// The PNG format limits a chunk's length to 2^31 - 1.
constexpr uint32_t kLongestChunk = 0x7FFFFFFF;

bool is_chunk_type(Bytes type) {
    for (std::size_t i = 0; i < 4; ++i) {
        const uint8_t c = byte_at(type, i);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// Each chunk passes through header, data and crc, with the data step left out when the length is
// zero. The running CRC and the chunk's bounds are kept in members because the data may arrive in
// many pieces.
class PngWalker : public Walker {
public:
    Want first() override { return Want::need(0, 8 + kChunkHeader); }
    std::string_view ext() const override { return "png"; }

    Want take(int64_t at, Bytes data) override {
        switch (step_) {
            case Step::signature:
                // The first want also covers IHDR's length at offset 8 and its type at 12, so
                // header can run at once on the same bytes.
                if (!starts_with(data, kSignature) || !starts_with(data.subspan(12), "IHDR") || u32be(data, 8) != 13)
                    return Want::not_this();
                return header(8, data.subspan(8));
            case Step::header: return header(at, data);
            case Step::data: return body(at, data);
            case Step::crc:
                // Cutting at the chunk's start leaves the chunks already checked and drops the
                // whole failed one.
                if (u32be(data, 0) != crc_) return Want::cut(chunk_at_);
                if (last_) return Want::end(at + kCrcBytes);
                step_ = Step::header;
                return Want::need(at + kCrcBytes, kChunkHeader);
        }
        return Want::cut(at);
    }

private:
    enum class Step { signature, header, data, crc };

    Want header(int64_t at, Bytes data) {
        const uint32_t length = u32be(data, 0);
        const Bytes type = data.subspan(4, 4);
        if (length > kLongestChunk || !is_chunk_type(type)) return Want::cut(at);
        chunk_at_ = at;
        last_ = starts_with(type, "IEND");
        // A chunk's CRC covers its type and data but not its length, so it starts here and body
        // continues it.
        crc_ = crc32_of(type);
        // IHDR at 8 with length 13 has its data end at 29; its CRC follows there and the next
        // chunk begins at 33.
        data_end_ = at + kChunkHeader + length;
        if (length == 0) {
            step_ = Step::crc;
            return Want::need(data_end_, kCrcBytes);
        }
        step_ = Step::data;
        return Want::scan_from(at + kChunkHeader);
    }

    Want body(int64_t at, Bytes data) {
        // A scanned piece can reach past the chunk, and bytes beyond data_end_ must stay out of
        // the CRC.
        const int64_t take = std::min<int64_t>(static_cast<int64_t>(data.size()), data_end_ - at);
        crc_ = crc32_of(data.first(static_cast<std::size_t>(take)), crc_);
        if (at + take < data_end_) return Want::scan_from(at + take);
        step_ = Step::crc;
        return Want::need(data_end_, kCrcBytes);
    }

    Step step_ = Step::signature;
    int64_t chunk_at_ = 0;
    int64_t data_end_ = 0;
    uint32_t crc_ = 0;
    bool last_ = false;
};

bool matches(Bytes s) { return starts_with(s, kSignature); }
constexpr std::string_view kExts[] = {"png"};

}  // namespace

const Format kPngFormat{kExts, "\x89", matches, [] { return std::unique_ptr<Walker>(new PngWalker); }};

}  // namespace tallowin::carve
