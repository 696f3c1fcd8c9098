// BMP: the file header's size, trusted when the header around it is sane
// (a known info-header size, one plane, a usual bit depth, the pixels'
// offset inside the file and room in it for the rows it describes).
#include <cstdlib>

#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

constexpr std::size_t kFileSize = 2, kReserved = 6, kPixelOffset = 10, kInfoSize = 14, kWidth = 18, kHeight = 22,
                      kPlanes = 26, kBitCount = 28, kCompression = 30;
constexpr int64_t kHeaderBytes = 54;
constexpr uint32_t kNoCompression = 0;

bool sane(Bytes h) {
    const uint32_t size = u32le(h, kFileSize), offset = u32le(h, kPixelOffset), info = u32le(h, kInfoSize);
    if (u32le(h, kReserved) != 0) return false;
    if (info != 12 && info != 40 && info != 52 && info != 56 && info != 108 && info != 124) return false;
    if (offset < 14 + info || offset >= size) return false;
    if (info == 12) return true;
    const int64_t width = static_cast<int32_t>(u32le(h, kWidth));
    const int64_t height = std::abs(static_cast<int64_t>(static_cast<int32_t>(u32le(h, kHeight))));
    const uint16_t bits = u16le(h, kBitCount);
    if (u16le(h, kPlanes) != 1 || width <= 0 || width > 65535 || height == 0 || height > 65535) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (u32le(h, kCompression) != kNoCompression) return u32le(h, kCompression) <= 6;
    const int64_t row = (width * bits + 31) / 32 * 4;
    return int64_t{size} - offset >= row * height;
}

class BmpWalker : public Walker {
public:
    Want first() override { return Want::need(0, kHeaderBytes); }
    Want take(int64_t, Bytes data) override {
        return sane(data) ? Want::end(u32le(data, kFileSize)) : Want::not_this();
    }
    std::string_view ext() const override { return "bmp"; }
};

bool matches(Bytes s) { return starts_with(s, "BM") && fits(s, 0, kHeaderBytes) && sane(s); }
constexpr std::string_view kExts[] = {"bmp"};

}  // namespace

const Format kBmpFormat{kExts, "B", matches, [] { return std::unique_ptr<Walker>(new BmpWalker); }};

}  // namespace tallowin::carve
