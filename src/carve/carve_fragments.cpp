#include "carve/carve_fragments.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "carve/carve_driver.h"
#include "carve/carve_jpeg.h"
#include "carve/carve_jpeg_decode.h"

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
// The headers before a scan are read up to this size (a large EXIF block
// with its thumbnail stays below it).
constexpr int64_t kLargestHeaders = int64_t{1} << 20;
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

// Feeds [from, to) to the decoder; false when the bytes cannot be read or
// decoded, or a marker comes before their end.
bool decode_range(JpegScanDecoder& decoder, const CandidateReader& read, int64_t from, int64_t to) {
    std::vector<std::byte> piece(static_cast<std::size_t>(std::min<int64_t>(to - from, int64_t{1} << 20)));
    for (int64_t at = from; at < to;) {
        const int64_t n = std::min<int64_t>(to - at, static_cast<int64_t>(piece.size()));
        if (read(at, piece.data(), n) != n || !decoder.feed(Bytes(piece.data(), static_cast<std::size_t>(n))))
            return false;
        if (decoder.ended() && at + n < to) return false;
        at += n;
    }
    return true;
}

}  // namespace

SecondPiece find_second_piece(const FragmentSearch& search, int64_t start, int64_t broken_at, int64_t scan_start,
                              const std::vector<int64_t>& other_starts) {
    const int64_t unit = std::max<int64_t>(512, search.unit);
    const auto align_down = [&](int64_t at) { return search.origin + (at - search.origin) / unit * unit; };
    std::vector<int64_t> ends;
    for (int64_t at : other_starts)
        if (at > start + scan_start && at <= start + broken_at) ends.push_back(at);
    for (int back = 0; back < kEndsTried; ++back) {
        const int64_t end = align_down(start + broken_at) - back * unit;
        if (end <= start + scan_start) break;
        if (std::find(ends.begin(), ends.end(), end) == ends.end()) ends.push_back(end);
    }
    if (ends.empty()) return {};
    const int64_t window_at = *std::min_element(ends.begin(), ends.end()) + unit;
    const int64_t window_bytes = std::clamp<int64_t>(std::min(kWindowBytes, search.units_ahead * unit), 0,
                                                     search.volume_bytes - window_at);
    if (window_bytes <= 0) return {};
    std::vector<std::byte> window(static_cast<std::size_t>(window_bytes));
    const int64_t got = search.read(window_at, window.data(), window_bytes);
    if (got <= 0) return {};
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
    // Where the file's own Huffman tables can decode its data, they judge
    // every end of the first piece and every second piece.
    std::vector<std::byte> headers(static_cast<std::size_t>(std::min(scan_start, kLargestHeaders)));
    JpegScanDecoder tables;
    const bool decodable = scan_start <= kLargestHeaders &&
                           search.read(start, headers.data(), scan_start) == scan_start && tables.set_up(headers);
    const auto free_at = [&](int64_t at) {
        return search.usable(at) && (decodable || !search.inside_other || !search.inside_other(at));
    };
    // The first piece decoded once, in order, its state kept at each end
    // tried; an end past bytes that do not decode rules out every later one.
    std::vector<std::pair<int64_t, JpegScanDecoder>> decoded;
    if (decodable) {
        std::vector<int64_t> ascending = ends;
        std::sort(ascending.begin(), ascending.end());
        JpegScanDecoder running = tables;
        int64_t at = start + scan_start;
        for (const int64_t end : ascending) {
            if (!decode_range(running, search.read, at, end)) break;
            decoded.emplace_back(end, running);
            at = end;
        }
    }
    for (const int64_t first_end : ends) {
        std::byte before{};
        if (search.read(first_end - 1, &before, 1) != 1) continue;
        const bool after_ff = std::to_integer<uint8_t>(before) == 0xFF;
        JpegScanDecoder first = tables;
        if (decodable) {
            const auto kept = std::find_if(decoded.begin(), decoded.end(), [&](const auto& d) { return d.first == first_end; });
            if (kept == decoded.end()) continue;
            first = kept->second;
        }
        for (int64_t piece_at = first_end + unit; piece_at < window_at + got && piece_at < first_end + window_bytes;
             piece_at += unit) {
            if (!free_at(piece_at)) continue;
            const auto head = static_cast<std::size_t>(std::min<int64_t>(kDenseProbe, window_at + got - piece_at));
            if (!looks_entropy_coded(Bytes(window).subspan(static_cast<std::size_t>(piece_at - window_at), head)))
                continue;
            auto walker = JpegWalker::continuation(after_ff, -1);
            const int64_t limit = std::min(kLongestSecondPiece, search.volume_bytes - piece_at);
            const Want last = walk_all(*walker, read_from(piece_at), limit);
            if (last.kind != Want::ended) continue;
            // The marker rules first (they reject most bytes within a few
            // hundred), the decoding only for a piece that reaches EOI.
            if (decodable) {
                JpegScanDecoder whole = first;
                if (!decode_range(whole, read_from(piece_at), 0, last.at) || !whole.complete()) continue;
            }
            // Every unit of the second piece must be free as well.
            bool free = true;
            for (int64_t at = piece_at; at < piece_at + last.at && free; at += unit) free = free_at(at);
            if (free) return {first_end - start, piece_at, last.at};
        }
    }
    return {};
}

}  // namespace tallowin::carve
