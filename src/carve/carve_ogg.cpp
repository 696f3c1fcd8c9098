// Ogg: pages one after the other, each with its CRC checked, from a first
// page that begins a stream; the file ends where no page follows, and is
// whole when its last page ended a stream.
#include <array>
#include <vector>

#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

constexpr std::size_t kHeaderType = 5, kCrc = 22, kSegments = 26;
constexpr int64_t kPageHeader = 27;
constexpr uint8_t kBeginsStream = 0x02, kEndsStream = 0x04;

// Ogg's CRC: polynomial 0x04C11DB7, not reflected, no final XOR.
constexpr std::array<uint32_t, 256> make_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    return table;
}
constexpr auto kTable = make_table();

// The CRC continued over `bytes`; in a page's header its own field counts
// as zeros.
uint32_t page_crc(Bytes bytes, uint32_t crc, bool header = false) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = (header && i >= kCrc && i < kCrc + 4) ? 0 : byte_at(bytes, i);
        crc = (crc << 8) ^ kTable[((crc >> 24) ^ b) & 0xFF];
    }
    return crc;
}

// A page is taken in three wants (header, segment table, body), each
// after the one before, its CRC summed on the way.
class OggWalker : public Walker {
public:
    Want first() override { return Want::need(0, kPageHeader); }
    std::string_view ext() const override { return "ogg"; }

    Want take(int64_t at, Bytes data) override {
        switch (step_) {
            case Step::header: return header(at, data);
            case Step::segments: {
                crc_ = page_crc(data, crc_);
                int64_t body = 0;
                for (std::size_t i = 0; i < data.size(); ++i) body += byte_at(data, i);
                step_ = Step::body;
                return body > 0 ? Want::need(at + static_cast<int64_t>(data.size()), body) : page_end(at + static_cast<int64_t>(data.size()));
            }
            case Step::body:
                crc_ = page_crc(data, crc_);
                return page_end(at + static_cast<int64_t>(data.size()));
        }
        return Want::cut(at);
    }

    Want at_end(int64_t available, const Want& open) override {
        return open.at == available && step_ == Step::header ? whole(available) : Want::cut(std::min(page_at_, available));
    }

private:
    enum class Step { header, segments, body };

    Want header(int64_t at, Bytes data) {
        if (!starts_with(data, "OggS") || byte_at(data, 4) != 0) return at == 0 ? Want::not_this() : whole(at);
        if (at == 0 && !(byte_at(data, kHeaderType) & kBeginsStream)) return Want::not_this();
        page_at_ = at;
        stored_crc_ = u32le(data, kCrc);
        ends_stream_ = (byte_at(data, kHeaderType) & kEndsStream) != 0;
        crc_ = page_crc(data, 0, true);
        const uint8_t segments = byte_at(data, kSegments);
        step_ = Step::segments;
        return segments > 0 ? Want::need(at + kPageHeader, segments) : page_end(at + kPageHeader);
    }

    Want page_end(int64_t end) {
        step_ = Step::header;
        if (crc_ != stored_crc_) return page_at_ == 0 ? Want::not_this() : Want::cut(page_at_);
        last_ended_ = ends_stream_;
        return Want::need(end, kPageHeader);
    }

    Want whole(int64_t at) const { return last_ended_ ? Want::end(at) : Want::cut(at); }

    Step step_ = Step::header;
    int64_t page_at_ = 0;
    uint32_t crc_ = 0;
    uint32_t stored_crc_ = 0;
    bool ends_stream_ = false;
    bool last_ended_ = false;
};

bool matches(Bytes s) { return starts_with(s, "OggS") && (byte_at(s, kHeaderType) & kBeginsStream); }
constexpr std::string_view kExts[] = {"ogg"};

}  // namespace

const Format kOggFormat{kExts, "O", matches, [] { return std::unique_ptr<Walker>(new OggWalker); }};

}  // namespace tallowin::carve
