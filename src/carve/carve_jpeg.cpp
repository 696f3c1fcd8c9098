/*
 * Walks a JPEG by answering each piece of data with the next want: marker segments are passed over
 * by their length, and entropy-coded data is searched for 0xFF until a marker ends it. Control
 * moves between these two modes through `in_scan_`, as tables and further scans may follow the
 * first. The flags carry what a piece boundary cuts apart, so pieces must come in order, each from
 * where the last want began.
 */
#include "carve/carve_jpeg.h"

#include <cstring>

namespace tallowin::carve {
namespace {

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kTem = 0x01;
constexpr uint8_t kRst0 = 0xD0, kRst7 = 0xD7;
constexpr int64_t kMarkerHeader = 4;  // 0xFF, the marker, the segment's 16-bit length

bool is_restart(uint8_t m) { return m >= kRst0 && m <= kRst7; }
// C4, C8 and CC lie in the range but are not frame headers, so they must not satisfy the check
// that a frame precedes SOS.
bool is_frame(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
// The markers with a length that may stand between SOI and EOI.
bool is_segment(uint8_t m) {
    return (m >= 0xC0 && m <= 0xCF) || m == 0xDB || m == 0xDC || m == 0xDD || m == 0xDE || m == 0xDF ||
           (m >= 0xE0 && m <= 0xEF) || m == 0xFE || m == kSos;
}

bool matches(Bytes s) {
    return s.size() >= 4 && byte_at(s, 0) == 0xFF && byte_at(s, 1) == kSoi && byte_at(s, 2) == 0xFF &&
           (byte_at(s, 3) >= 0xC0 && byte_at(s, 3) != 0xFF);
}

constexpr std::string_view kExts[] = {"jpg"};

}  // namespace

const Format kJpegFormat{kExts, "\xFF", matches, [] { return std::unique_ptr<Walker>(new JpegWalker); }};

std::unique_ptr<JpegWalker> JpegWalker::continuation(bool after_ff, int next_restart) {
    auto walker = std::make_unique<JpegWalker>();
    walker->in_scan_ = true;
    walker->after_ff_ = after_ff;
    // Both count as seen in the first piece; otherwise a later SOS or an EOI after further
    // segments would be cut.
    walker->seen_frame_ = walker->seen_scan_ = true;
    walker->next_restart_ = next_restart;
    walker->scan_start_ = 0;
    return walker;
}

Want JpegWalker::first() { return in_scan_ ? Want::scan_from(0) : Want::need(0, 2); }

Want JpegWalker::take(int64_t at, Bytes data) {
    // A continuation also starts at 0, but on scan data, so it must skip the SOI check.
    if (at == 0 && !in_scan_) {
        if (byte_at(data, 0) != 0xFF || byte_at(data, 1) != kSoi) return Want::not_this();
        return Want::need(2, kMarkerHeader);
    }
    return in_scan_ ? scan(at, data) : marker(at, data);
}

Want JpegWalker::marker(int64_t at, Bytes data) {
    // After a scan the 0xFF has been seen already: the want begins at the
    // marker's code, so that it never reaches back into an earlier block.
    const std::size_t code = code_only_ ? 0 : 1;
    const int64_t ff_at = at - 1 + static_cast<int64_t>(code);
    if (!code_only_ && byte_at(data, 0) != 0xFF) return Want::cut(at);
    code_only_ = false;
    const uint8_t m = byte_at(data, code);
    if (m == 0xFF) return Want::need(ff_at + 1, kMarkerHeader);  // fill byte
    if (m == kEoi) return seen_scan_ ? Want::end(ff_at + 2) : Want::cut(ff_at);
    if (m == kTem) return Want::need(ff_at + 2, kMarkerHeader);
    if (!is_segment(m)) return Want::cut(ff_at);
    const uint16_t length = u16be(data, code + 1);
    if (length < 2) return Want::cut(ff_at);
    if (is_frame(m)) seen_frame_ = true;
    // The length counts its own two bytes: a marker at 20 with length 16 puts the next one at 38.
    const int64_t next = ff_at + 2 + length;
    if (m != kSos) return Want::need(next, kMarkerHeader);
    if (!seen_frame_) return Want::cut(at);
    in_scan_ = seen_scan_ = true;
    after_ff_ = false;
    next_restart_ = 0;
    scan_start_ = next;
    return Want::scan_from(next);
}

Want JpegWalker::scan(int64_t at, Bytes data) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const std::size_t size = data.size();
    std::size_t i = 0;
    // `i` = 0 is then the byte after that 0xFF, and `ff_at` comes out as `at` - 1.
    if (after_ff_) {
        // The 0xFF was the last byte of the previous piece.
        after_ff_ = false;
        i = 0;
        goto follow;
    }
    for (;;) {
        {
            const void* ff = std::memchr(bytes + i, 0xFF, size - i);
            if (ff == nullptr) return Want::scan_from(at + static_cast<int64_t>(size));
            i = static_cast<std::size_t>(static_cast<const uint8_t*>(ff) - bytes) + 1;
        }
        if (i == size) {
            after_ff_ = true;
            return Want::scan_from(at + static_cast<int64_t>(size));
        }
    follow:
        const uint8_t m = bytes[i];
        const int64_t ff_at = at + static_cast<int64_t>(i) - 1;
        if (m == 0x00) {
            ++i;
            continue;
        }
        if (m == 0xFF) {
            // Fill bytes before a marker.
            after_ff_ = false;
            if (i + 1 == size) {
                after_ff_ = true;
                return Want::scan_from(at + static_cast<int64_t>(size));
            }
            ++i;
            goto follow;
        }
        if (is_restart(m)) {
            const int number = m - kRst0;
            // A negative `next_restart_` accepts any number once; from then on the sequence binds,
            // 7 being followed by 0.
            if (next_restart_ >= 0 && number != next_restart_) return Want::cut(ff_at);
            next_restart_ = (number + 1) % 8;
            ++i;
            continue;
        }
        if (m == kEoi) {
            in_scan_ = false;
            return Want::end(ff_at + 2);
        }
        // `in_scan_` stays set on a cut here, which is how CandidateFeeder::close knows to record
        // `scan_start`.
        if (!is_segment(m)) return Want::cut(ff_at);
        in_scan_ = false;
        // A table or the next scan of a progressive picture.
        code_only_ = true;
        return Want::need(ff_at + 1, kMarkerHeader - 1);
    }
}

}  // namespace tallowin::carve
