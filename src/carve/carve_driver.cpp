#include "carve/carve_driver.h"

#include <algorithm>
#include <cstring>

#include "carve/carve_jpeg.h"

namespace tallowin::carve {
namespace {

constexpr int64_t kSectorBytes = 512;
// A walker that asks for the same place this many times in a row is stuck.
constexpr int kMostStalls = 16;
// At most this many candidates are walked at once; a volume full of
// signatures inside signatures gets no more, which keeps the pass's cost
// bounded.
constexpr std::size_t kMostOpen = 4096;
// The piece of a block handed with the end of the previous one.
constexpr int64_t kJoinedPiece = 4096;

std::string_view ext_of(const Walker& walker) { return walker.ext(); }

}  // namespace

CandidateFeeder::CandidateFeeder(std::vector<const Format*> formats) {
    for (const Format* format : formats)
        for (char first : format->first_bytes) by_first_byte_[static_cast<uint8_t>(first)].push_back(format);
}

void CandidateFeeder::close(Candidate& c, const Want& last) {
    if (last.kind == Want::later) {
        Candidate kept;
        kept.start = c.start;
        kept.format = c.format;
        kept.walker = std::move(c.walker);
        kept.want = last;
        deferred_.push_back(std::move(kept));
        c.want = Want::not_this();
        return;
    }
    if (last.kind == Want::ended || (last.kind == Want::broken && last.at > 0)) {
        Carved carved{c.start, last.at, last.kind == Want::ended, ext_of(*c.walker), c.format, -1};
        if (auto* jpeg = dynamic_cast<JpegWalker*>(c.walker.get()); jpeg && (carved.whole || jpeg->in_scan()))
            carved.scan_start = jpeg->scan_start();
        done_.push_back(carved);
    }
    c.want = Want::not_this();
    c.walker.reset();
}

void CandidateFeeder::answer(Candidate& c, const Want& next) {
    if (next.open()) {
        const bool bad_length = next.kind == Want::bytes && (next.length <= 0 || next.length > kMaxNeed);
        const bool backwards = next.at < c.want.at - kReachBack || next.at < 0;
        if (next.at <= c.want.at) ++c.stalls;
        else c.stalls = 0;
        if (bad_length || backwards || c.stalls > kMostStalls) {
            close(c, Want::cut(std::max<int64_t>(0, c.want.at)));
            return;
        }
        c.want = next;
        return;
    }
    close(c, next);
}

void CandidateFeeder::advance(Candidate& c, int64_t offset, Bytes block) {
    const int64_t block_end = offset + static_cast<int64_t>(block.size());
    while (c.walker && c.want.open()) {
        const int64_t from = c.start + c.want.at;
        if (from >= block_end) return;
        // The first byte still missing: the end of the previous block is
        // kept for a want that reaches back into it.
        const int64_t missing = from + (c.want.kind == Want::bytes ? c.pending_have : 0);
        const bool in_tail = !tail_.empty() && missing >= tail_offset_;
        if (missing < offset && !in_tail) {
            // The bytes it wanted were in a hole of the image, or before it
            // was seen at all.
            close(c, Want::cut(c.want.at));
            return;
        }
        if (c.want.kind == Want::scan) {
            if (from >= offset) {
                const int64_t piece_at = c.want.at;
                answer(c, c.walker->take(c.want.at, block.subspan(static_cast<std::size_t>(from - offset))));
                // A scan that kept the last bytes of the block for a mark
                // the block's end may cut gets them again with the next
                // block, joined to its start: handing them alone now would
                // only give it less to look at.
                if (c.walker && c.want.kind == Want::scan && c.want.at > piece_at) return;
                continue;
            }
            // The end of the previous block, joined to this one's start.
            std::vector<std::byte> joined(tail_.begin() + (from - tail_offset_), tail_.end());
            const auto more = static_cast<std::size_t>(std::min<int64_t>(kJoinedPiece, static_cast<int64_t>(block.size())));
            joined.insert(joined.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(more));
            const int64_t piece_at = c.want.at;
            answer(c, c.walker->take(c.want.at, joined));
            if (more == block.size() && c.walker && c.want.kind == Want::scan && c.want.at > piece_at) return;
            continue;
        }
        // A `bytes` want: handed straight from the block when it lies in it
        // whole, else gathered across blocks.
        const int64_t length = c.want.length;
        if (c.pending_have == 0 && from >= offset && from + length <= block_end) {
            answer(c, c.walker->take(c.want.at, block.subspan(static_cast<std::size_t>(from - offset),
                                                               static_cast<std::size_t>(length))));
            continue;
        }
        c.pending.resize(static_cast<std::size_t>(length));
        while (c.pending_have < length) {
            const int64_t at = from + c.pending_have;
            if (at < offset) {
                const int64_t n = std::min(offset, from + length) - at;
                std::memcpy(c.pending.data() + c.pending_have, tail_.data() + (at - tail_offset_), static_cast<std::size_t>(n));
                c.pending_have += n;
                continue;
            }
            if (at >= block_end) return;  // the rest comes with the next block
            const int64_t n = std::min(block_end, from + length) - at;
            std::memcpy(c.pending.data() + c.pending_have, block.data() + (at - offset), static_cast<std::size_t>(n));
            c.pending_have += n;
        }
        c.pending_have = 0;
        const std::vector<std::byte> data = std::move(c.pending);
        c.pending.clear();
        answer(c, c.walker->take(c.want.at, data));
    }
}

void CandidateFeeder::search(int64_t offset, Bytes block) {
    if (offset != seen_end_) tail_.clear();  // a hole lies between
    for (Candidate& c : open_) advance(c, offset, block);

    const auto size = static_cast<int64_t>(block.size());
    for (int64_t at = 0; at < size; at += kSectorBytes) {
        const auto& formats = by_first_byte_[std::to_integer<uint8_t>(block[static_cast<std::size_t>(at)])];
        if (formats.empty()) continue;
        const Bytes sector = block.subspan(static_cast<std::size_t>(at));
        for (const Format* format : formats) {
            if (!format->matches(sector) || open_.size() >= kMostOpen) continue;
            Candidate c;
            c.start = offset + at;
            c.format = format;
            c.walker = format->make();
            c.want = c.walker->first();
            advance(c, offset, block);
            if (c.walker && c.want.open()) open_.push_back(std::move(c));
        }
    }
    std::erase_if(open_, [](const Candidate& c) { return !c.walker || !c.want.open(); });

    seen_end_ = offset + size;
    const int64_t keep = std::min<int64_t>(kReachBack, size);
    tail_.assign(block.end() - keep, block.end());
    tail_offset_ = seen_end_ - keep;
}

std::vector<Carved> CandidateFeeder::finish(const CandidateReader& read_volume) {
    for (Candidate& c : open_)
        if (c.walker) close(c, c.walker->at_end(std::max<int64_t>(0, seen_end_ - c.start), c.want));
    open_.clear();
    std::sort(deferred_.begin(), deferred_.end(), [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
    for (Candidate& c : deferred_) {
        const int64_t start = c.start;
        const CandidateReader read = [&](int64_t at, std::byte* into, int64_t count) {
            return at < 0 ? 0 : read_volume(start + at, into, count);
        };
        const Want last = c.walker->resolve(read);
        close(c, last.kind == Want::later ? Want::not_this() : last);
    }
    deferred_.clear();
    std::vector<Carved> out = std::move(done_);
    done_.clear();
    std::sort(out.begin(), out.end(), [](const Carved& a, const Carved& b) { return a.start < b.start; });
    return out;
}

Want walk_all(Walker& walker, const CandidateReader& read, int64_t limit) {
    // Scans read small pieces first, larger ones as the walk goes on: most
    // walks over what is no file end within a few hundred bytes.
    int64_t scan_piece = int64_t{1} << 12;
    constexpr int64_t kLargestPiece = int64_t{1} << 16;
    Want want = walker.first();
    std::vector<std::byte> buffer;
    int stalls = 0;
    while (want.open()) {
        if (want.at < 0 || want.at >= limit) return walker.at_end(limit, want);
        int64_t length = want.length;
        if (want.kind == Want::scan) {
            length = std::min(scan_piece, limit - want.at);
            scan_piece = std::min(scan_piece * 2, kLargestPiece);
        }
        if (length <= 0 || length > kMaxNeed) return Want::cut(want.at);
        buffer.resize(static_cast<std::size_t>(length));
        const int64_t got = read(want.at, buffer.data(), length);
        if (got <= 0 || (want.kind == Want::bytes && got < length))
            return walker.at_end(want.at + std::max<int64_t>(0, got), want);
        const Want next = walker.take(want.at, Bytes(buffer.data(), static_cast<std::size_t>(got)));
        if (next.open()) {
            stalls = next.at <= want.at ? stalls + 1 : 0;
            if (next.at < want.at - kReachBack || stalls > kMostStalls) return Want::cut(want.at);
        }
        want = next;
    }
    return want;
}

}  // namespace tallowin::carve
