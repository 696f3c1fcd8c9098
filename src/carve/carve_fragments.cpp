#include "carve/carve_fragments.h"

#include <algorithm>
#include <vector>

#include "carve/carve_driver.h"
#include "carve/carve_jpeg.h"

namespace tallowin::carve {
namespace {

// The boundaries before the break that are tried as the first piece's end:
// what follows the real end may pass for entropy-coded data for a while.
constexpr int kEndsTried = 3;
// The window read at once after the break, and the most a second piece may
// be read beyond it.
constexpr int64_t kWindowBytes = int64_t{16} << 20;
constexpr int64_t kLongestSecondPiece = int64_t{256} << 20;
// Entropy-coded data is dense: at least this share of its first bytes is
// 0x80 or above (text and zeros, which also pass the marker rules, are not).
constexpr int64_t kDenseProbe = 1024;
constexpr int64_t kDensePercent = 25;

bool looks_entropy_coded(Bytes head) {
    if (head.empty()) return false;
    int64_t high = 0;
    bool marker = false;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const uint8_t b = byte_at(head, i);
        high += b >= 0x80;
        marker = marker || b == 0xFF;
    }
    return marker && high * 100 >= kDensePercent * static_cast<int64_t>(head.size());
}

}  // namespace

SecondPiece find_second_piece(const FragmentSearch& search, int64_t start, int64_t broken_at, int64_t scan_start) {
    const int64_t unit = std::max<int64_t>(512, search.unit);
    const auto align_down = [&](int64_t at) { return search.origin + (at - search.origin) / unit * unit; };
    const int64_t last_end = align_down(start + broken_at);
    const int64_t window_at = last_end + unit;
    const int64_t window_bytes =
        std::clamp<int64_t>(std::min(kWindowBytes, search.units_ahead * unit), 0, search.volume_bytes - window_at);
    if (window_bytes <= 0) return {};
    std::vector<std::byte> window(static_cast<std::size_t>(window_bytes));
    const int64_t got = search.read(window_at, window.data(), window_bytes);
    if (got <= 0) return {};
    window.resize(static_cast<std::size_t>(got));
    // Reads a second piece's bytes from the window where it holds them.
    const auto read_from = [&](int64_t piece_at) {
        return [&, piece_at](int64_t at, std::byte* into, int64_t count) -> int64_t {
            const int64_t volume_at = piece_at + at;
            if (volume_at + count > window_at + got || volume_at < window_at)
                return search.read(volume_at, into, count);
            std::copy_n(window.begin() + (volume_at - window_at), count, into);
            return count;
        };
    };
    for (int back = 0; back < kEndsTried; ++back) {
        const int64_t first_end = last_end - back * unit;
        if (first_end <= start + scan_start) break;
        std::byte before{};
        if (search.read(first_end - 1, &before, 1) != 1) break;
        const bool after_ff = std::to_integer<uint8_t>(before) == 0xFF;
        for (int64_t k = 0; k < search.units_ahead; ++k) {
            const int64_t piece_at = window_at + k * unit;
            if (piece_at >= window_at + got) break;
            if (!search.usable(piece_at)) continue;
            const auto head = static_cast<std::size_t>(std::min<int64_t>(kDenseProbe, window_at + got - piece_at));
            if (!looks_entropy_coded(Bytes(window).subspan(static_cast<std::size_t>(piece_at - window_at), head)))
                continue;
            auto walker = JpegWalker::continuation(after_ff, -1);
            const int64_t limit = std::min(kLongestSecondPiece, search.volume_bytes - piece_at);
            const Want last = walk_all(*walker, read_from(piece_at), limit);
            if (last.kind != Want::ended) continue;
            // Every unit of the second piece must be free as well.
            bool free = true;
            for (int64_t at = piece_at; at < piece_at + last.at && free; at += unit) free = search.usable(at);
            if (free) return {first_end - start, piece_at, last.at};
        }
    }
    return {};
}

}  // namespace tallowin::carve
