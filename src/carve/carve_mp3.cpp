// MP3: an ID3v2 tag by its size, then MPEG audio frames by the lengths
// their headers give, each with the first frame's version, layer and rate;
// an ID3v1 tag may close the file. Without an ID3v2 tag a few frames in a
// row are asked for before a sector's sync bits count as a file.
#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

constexpr int64_t kId3Header = 10, kFrameHeader = 4, kId3v1Bytes = 128;
constexpr int kFramesWithoutTag = 4;

// Bit rates in kbit/s by [MPEG-1?][layer 1..3][index].
constexpr int kRates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};
constexpr int kSampleRates[3] = {44100, 48000, 32000};

// The frame's length, 0 when the four bytes are no frame header.
int64_t frame_length(Bytes h, uint32_t& kind) {
    const uint32_t word = u32be(h, 0);
    if ((word & 0xFFE00000u) != 0xFFE00000u) return 0;
    const uint32_t version = (word >> 19) & 3, layer = (word >> 17) & 3, rate = (word >> 12) & 15,
                   sampling = (word >> 10) & 3, padding = (word >> 9) & 1;
    if (version == 1 || layer == 0 || rate == 0 || rate == 15 || sampling == 3) return 0;
    kind = word & 0xFFFE0C00u;  // sync, version, layer, sampling
    const bool mpeg1 = version == 3;
    const int layer_index = 3 - static_cast<int>(layer);  // 0 for layer 1
    const int64_t bits = int64_t{kRates[mpeg1][layer_index][rate]} * 1000;
    int64_t samples_rate = kSampleRates[sampling];
    if (version == 2) samples_rate /= 2;
    if (version == 0) samples_rate /= 4;
    if (layer_index == 0) return (12 * bits / samples_rate + padding) * 4;
    const int64_t per_frame = (layer_index == 2 && !mpeg1) ? 72 : 144;
    return per_frame * bits / samples_rate + padding;
}

class Mp3Walker : public Walker {
public:
    Want first() override { return Want::need(0, kId3Header); }
    std::string_view ext() const override { return "mp3"; }

    Want take(int64_t at, Bytes data) override {
        if (at == 0 && starts_with(data, "ID3")) {
            const uint8_t version = byte_at(data, 3);
            int64_t size = 0;
            for (std::size_t i = 6; i < 10; ++i) {
                if (byte_at(data, i) & 0x80) return Want::not_this();
                size = (size << 7) | byte_at(data, i);
            }
            if (version < 2 || version > 4) return Want::not_this();
            tagged_ = true;
            const bool footer = (byte_at(data, 5) & 0x10) != 0;
            return Want::need(kId3Header + size + (footer ? 10 : 0), kFrameHeader);
        }
        if (starts_with(data, "TAG") && frames_ > 0) return whole(at + kId3v1Bytes);
        uint32_t kind = 0;
        const int64_t length = frame_length(data, kind);
        if (length < kFrameHeader || (frames_ > 0 && kind != kind_)) return whole(at);
        kind_ = kind;
        ++frames_;
        return Want::need(at + length, kFrameHeader);
    }

    Want at_end(int64_t available, const Want& open) override {
        return open.at == available ? whole(available) : Want::cut(std::min(open.at, available));
    }

private:
    Want whole(int64_t at) const {
        if (frames_ >= (tagged_ ? 1 : kFramesWithoutTag)) return Want::end(at);
        return frames_ > 0 && tagged_ ? Want::cut(at) : Want::not_this();
    }

    bool tagged_ = false;
    int frames_ = 0;
    uint32_t kind_ = 0;
};

bool matches(Bytes s) {
    uint32_t kind = 0;
    return (starts_with(s, "ID3") && byte_at(s, 3) >= 2 && byte_at(s, 3) <= 4) || frame_length(s, kind) > 0;
}
constexpr std::string_view kExts[] = {"mp3"};

}  // namespace

const Format kMp3Format{kExts, "I\xFF", matches, [] { return std::unique_ptr<Walker>(new Mp3Walker); }};

}  // namespace tallowin::carve
