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

uint32_t page_crc(Bytes page) {
    uint32_t crc = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const uint8_t b = (i >= kCrc && i < kCrc + 4) ? 0 : byte_at(page, i);
        crc = (crc << 8) ^ kTable[((crc >> 24) ^ b) & 0xFF];
    }
    return crc;
}

class OggWalker : public Walker {
public:
    Want first() override { return Want::need(0, kPageHeader); }
    std::string_view ext() const override { return "ogg"; }

    Want take(int64_t at, Bytes data) override {
        if (!whole_page_) {
            if (!starts_with(data, "OggS") || byte_at(data, 4) != 0)
                return at == 0 ? Want::not_this() : whole(at);
            if (at == 0 && !(byte_at(data, kHeaderType) & kBeginsStream)) return Want::not_this();
            whole_page_ = true;
            return Want::need(at, kPageHeader + byte_at(data, kSegments));
        }
        if (data.size() == static_cast<std::size_t>(kPageHeader + byte_at(data, kSegments))) {
            int64_t body = 0;
            for (std::size_t i = 0; i < byte_at(data, kSegments); ++i) body += byte_at(data, kPageHeader + i);
            if (body > 0) return Want::need(at, static_cast<int64_t>(data.size()) + body);
        }
        whole_page_ = false;
        if (page_crc(data) != u32le(data, kCrc)) return at == 0 ? Want::not_this() : Want::cut(at);
        last_ended_ = (byte_at(data, kHeaderType) & kEndsStream) != 0;
        return Want::need(at + static_cast<int64_t>(data.size()), kPageHeader);
    }

    Want at_end(int64_t available, const Want& open) override {
        return open.at == available ? whole(available) : Want::cut(std::min(open.at, available));
    }

private:
    Want whole(int64_t at) const { return last_ended_ ? Want::end(at) : Want::cut(at); }

    bool whole_page_ = false;
    bool last_ended_ = false;
};

bool matches(Bytes s) { return starts_with(s, "OggS") && (byte_at(s, kHeaderType) & kBeginsStream); }
constexpr std::string_view kExts[] = {"ogg"};

}  // namespace

const Format kOggFormat{kExts, "O", matches, [] { return std::unique_ptr<Walker>(new OggWalker); }};

}  // namespace tallowin::carve
