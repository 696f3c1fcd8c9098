/*
 * Walks a JPEG's header segments, keeps the Huffman tables and the scan's layout, then decodes the
 * entropy-coded bytes just to see whether they are valid; no picture is made. set_up must have
 * returned true before feed is called, since feed loops over the components set_up stores and
 * would never stop with none. feed removes the byte stuffing into one buffer and decodes it MCU by
 * MCU through block, decode and bit, which share one read position. Running out of bytes is a
 * false return that rewinds to the MCU's start, while invalid data is a thrown bool caught in
 * feed.
 */
#include "carve/carve_jpeg_decode.h"

namespace tallowin::carve {
namespace {

constexpr uint8_t kDht = 0xC4, kSof0 = 0xC0, kSof1 = 0xC1, kSos = 0xDA, kDri = 0xDD;

}  // namespace

// A segment may hold several tables, each a class and slot byte, sixteen counts and the symbols.
// Codes are given out in canonical order, so one range per length describes them. With counts 0,
// 1, 5 for lengths 1 to 3, length 2 gets code 0 and length 3 gets codes 2 to 6, whose symbols
// start at index 1.
bool JpegScanDecoder::table(Bytes segment) {
    std::size_t at = 0;
    while (at < segment.size()) {
        const uint8_t kind = byte_at(segment, at);
        if ((kind >> 4) > 1 || (kind & 15) > 3 || !fits(segment, at + 1, 16)) return false;
        Table& t = (kind >> 4) == 0 ? tables_->dc[kind & 15] : tables_->ac[kind & 15];
        // A later table for the same slot replaces the earlier one; without the reset its symbols
        // would be appended to the old list.
        t = Table{};
        std::size_t count = 0;
        for (int i = 0; i < 16; ++i) count += byte_at(segment, at + 1 + static_cast<std::size_t>(i));
        if (count > 256 || !fits(segment, at + 17, count)) return false;
        int32_t code = 0, index = 0;
        for (int length = 1; length <= 16; ++length) {
            const int n = byte_at(segment, at + static_cast<std::size_t>(length));
            t.value_at[static_cast<std::size_t>(length)] = index;
            t.min_code[static_cast<std::size_t>(length)] = code;
            code += n;
            index += n;
            // -1 is below any code, so decode passes over a length that has none.
            t.max_code[static_cast<std::size_t>(length)] = n > 0 ? code - 1 : -1;
            code <<= 1;
        }
        for (std::size_t i = 0; i < count; ++i) t.values.push_back(byte_at(segment, at + 17 + i));
        t.present = true;
        at += 17 + count;
    }
    return true;
}

bool JpegScanDecoder::set_up(Bytes h) {
    struct Frame {
        int id, h, v;
    };
    std::vector<Frame> frame;
    int max_h = 1, max_v = 1;
    int64_t width = 0, height = 0;
    std::size_t at = 2;
    while (fits(h, at, 4)) {
        if (byte_at(h, at) != 0xFF) return false;
        const uint8_t m = byte_at(h, at + 1);
        if (m == 0xFF) {
            ++at;
            continue;
        }
        const std::size_t length = u16be(h, at + 2);
        if (length < 2 || !fits(h, at + 2, length)) return false;
        const Bytes body = h.subspan(at + 4, length - 2);
        if (m == kDri && u16be(body, 0) != 0) return false;
        if (m == kDht && !table(body)) return false;
        // 0xC4, 0xC8 and 0xCC lie in this range but begin no frame.
        if ((m >= 0xC2 && m <= 0xCF && m != kDht && m != 0xC8 && m != 0xCC)) return false;  // progressive, lossless, arithmetic
        if (m == kSof0 || m == kSof1) {
            const std::size_t n = byte_at(body, 5);
            if (!fits(body, 6, n * 3)) return false;
            height = u16be(body, 1);
            width = u16be(body, 3);
            frame.clear();
            for (std::size_t i = 0; i < n; ++i) {
                const uint8_t sampling = byte_at(body, 7 + 3 * i);
                frame.push_back({byte_at(body, 6 + 3 * i), sampling >> 4, sampling & 15});
                if ((sampling >> 4) == 0 || (sampling & 15) == 0 || (sampling >> 4) > 4 || (sampling & 15) > 4)
                    return false;
                max_h = std::max(max_h, sampling >> 4);
                max_v = std::max(max_v, sampling & 15);
            }
        }
        if (m == kSos) {
            const std::size_t n = byte_at(body, 0);
            if (frame.empty() || n == 0 || n > 4 || !fits(body, 1, n * 2)) return false;
            scan_.clear();
            for (std::size_t i = 0; i < n; ++i) {
                const uint8_t id = byte_at(body, 1 + 2 * i), tables = byte_at(body, 2 + 2 * i);
                const Frame* f = nullptr;
                for (const Frame& candidate : frame)
                    if (candidate.id == id) f = &candidate;
                if (!f || !tables_->dc[tables >> 4 & 3].present || !tables_->ac[tables & 3].present) return false;
                // In an interleaved scan with 2x2 luma and two 1x1 chroma components, an MCU holds
                // 4 + 1 + 1 blocks.
                scan_.push_back({n == 1 ? 1 : f->h * f->v, tables >> 4 & 3, tables & 3});
                // A scan of one component goes block by block over that
                // component's own size; an interleaved one MCU by MCU.
                const auto blocks_over = [](int64_t pixels, int64_t factor, int64_t most) {
                    return (pixels * factor + most * 8 - 1) / (most * 8);
                };
                // Both divisions round up: 100 pixels with a largest factor of 2 give (100 + 15) /
                // 16 = 7 MCUs across.
                expected_mcus_ = n == 1 ? blocks_over(width, f->h, max_h) * blocks_over(height, f->v, max_v)
                                        : blocks_over(width, 1, max_h) * blocks_over(height, 1, max_v);
            }
            if (width == 0 || height == 0) return false;
            // Entropy-coded data has no length to step over, so the first SOS ends the walk and
            // must be the last thing in the header bytes.
            return at + 2 + length == h.size();
        }
        at += 2 + length;
    }
    return false;
}

bool JpegScanDecoder::bit(int& out) {
    if (byte_at_ >= bytes_.size()) return false;
    out = (bytes_[byte_at_] >> (7 - bit_at_)) & 1;
    if (++bit_at_ == 8) {
        bit_at_ = 0;
        ++byte_at_;
    }
    return true;
}

bool JpegScanDecoder::skip_bits(int count) {
    for (int i = 0, b = 0; i < count; ++i)
        if (!bit(b)) return false;
    return true;
}

// Decodes one symbol; false when the bytes ran out. A code no table has
// makes `symbol` -1.
bool JpegScanDecoder::decode(const Table& t, int& symbol) {
    int b = 0;
    if (!bit(b)) return false;
    int32_t code = b;
    for (std::size_t length = 1; length <= 16; ++length) {
        // A code above max_code at one length is at least min_code at the next, so the index
        // cannot go negative. With the counts 0, 1, 5, bits 101 fail as 1 and 2, then match as 5
        // <= 6 at index 1 + 5 - 2 = 4.
        if (code <= t.max_code[length]) {
            const auto index = static_cast<std::size_t>(t.value_at[length] + code - t.min_code[length]);
            symbol = index < t.values.size() ? t.values[index] : -1;
            return true;
        }
        // Stops before a 17th bit is read, which at the end of the buffer would report missing
        // bytes instead of a bad code.
        if (length == 16) break;
        if (!bit(b)) return false;
        code = (code << 1) | b;
    }
    symbol = -1;
    return true;
}

// Coefficient values are skipped, as only their bit lengths matter here. False means that more
// bytes are needed; a throw means that no further bytes can help.
bool JpegScanDecoder::block(const Component& c) {
    int symbol = 0;
    if (!decode(tables_->dc[static_cast<std::size_t>(c.dc)], symbol)) return false;
    if (symbol < 0 || symbol > 11) throw false;
    if (!skip_bits(symbol)) return false;
    for (int k = 1; k < 64;) {
        if (!decode(tables_->ac[static_cast<std::size_t>(c.ac)], symbol)) return false;
        if (symbol < 0) throw false;
        const int run = symbol >> 4, size = symbol & 15;
        if (size == 0) {
            if (run == 0) break;         // end of block
            if (run != 15) throw false;  // no such code in a sequential scan
            // A run of sixteen zeros may fill the block exactly: from k = 48 it reaches 64 and the
            // loop ends, from 49 it is refused.
            k += 16;
            if (k > 64) throw false;
            continue;
        }
        k += run;
        if (k > 63) throw false;
        if (!skip_bits(size)) return false;
        ++k;
    }
    return true;
}

bool JpegScanDecoder::feed(Bytes data) {
    if (ended_) return true;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const uint8_t b = byte_at(data, i);
        // The flag outlives the call, so a 0xFF ending one piece and a 0x00 opening the next still
        // become one data byte.
        if (pending_ff_) {
            pending_ff_ = false;
            if (b == 0x00) {
                bytes_.push_back(0xFF);
                continue;
            }
            if (b == 0xFF) {
                pending_ff_ = true;
                continue;
            }
            ended_ = true;  // a marker: EOI, or what follows the scan
            break;
        }
        if (b == 0xFF) pending_ff_ = true;
        else bytes_.push_back(b);
    }
    // Decode whole MCUs while the bytes hold them; an MCU cut by the end of
    // the bytes is decoded again when more come.
    try {
        for (;;) {
            const std::size_t byte_before = byte_at_;
            const int bit_before = bit_at_;
            bool whole = true;
            for (const Component& c : scan_)
                for (int n = 0; n < c.blocks_per_mcu && whole; ++n) whole = block(c);
            if (!whole) {
                byte_at_ = byte_before;
                bit_at_ = bit_before;
                break;
            }
            ++mcus_;
        }
    } catch (bool) {
        return false;
    }
    // bit_at_ stays as it is: with byte_at_ = 10 and bit_at_ = 3, ten bytes go and reading resumes
    // at bit 3 of the new first byte.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(byte_at_));
    byte_at_ = 0;
    return true;
}

}  // namespace tallowin::carve
