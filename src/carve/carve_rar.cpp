// RAR 4 and 5: the block walk, every header's CRC checked, up to the end
// of archive block. A RAR 4 archive written without one ends where no
// block follows.
#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

// The explicit lengths keep the closing zero byte, at which a string_view made from the bare
// literal would stop. Without it the RAR 4 mark would be a prefix of the RAR 5 one and match both.
constexpr std::string_view kRar4{"Rar!\x1A\x07\x00", 7};
constexpr std::string_view kRar5{"Rar!\x1A\x07\x01\x00", 8};
// RAR 4 block header: CRC16, type, flags, size; ADD_SIZE follows with flag 0x8000.
constexpr std::size_t kType4 = 2, kFlags4 = 3, kSize4 = 5, kAddSize4 = 7;
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint8_t kEnd4 = 0x7B, kFile4 = 0x74, kFirst4 = 0x72, kLast4 = 0x7B;
// Ten bytes of seven bits each are the longest number vint accepts.
constexpr int64_t kRar5Probe = 4 + 3 * 10;  // CRC32, then up to three variable-length numbers
constexpr uint64_t kEnd5 = 5;

// A RAR 5 variable-length number at `at`; false when it runs past `data`.
bool vint(Bytes data, std::size_t& at, uint64_t& value) {
    // Seven bits per byte, lowest group first, with the top bit set while more follow: 0x96 0x01
    // is 22 + (1 << 7) = 150. `at` is left after the last byte read.
    value = 0;
    for (int shift = 0; shift < 64 && at < data.size(); shift += 7) {
        const uint8_t b = byte_at(data, at++);
        value |= uint64_t{b & 0x7Fu} << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// A block is asked for twice at the same offset: a probe reads enough to learn the header's size,
// then the whole header is fetched and its CRC checked before the next offset is trusted.
class RarWalker : public Walker {
public:
    Want first() override { return Want::need(0, 8); }
    std::string_view ext() const override { return "rar"; }

    Want take(int64_t at, Bytes data) override {
        if (at == 0 && step_ == Step::signature) {
            if (starts_with(data, kRar5)) {
                step_ = Step::probe5;
                return Want::need(8, kRar5Probe);
            }
            if (!starts_with(data, kRar4)) return Want::not_this();
            step_ = Step::probe4;
            return Want::need(7, 7);
        }
        switch (step_) {
            case Step::probe4: return probe4(at, data);
            case Step::header4: return header4(at, data);
            case Step::probe5: return probe5(at, data);
            case Step::header5: return header5(at, data);
            case Step::signature: break;
        }
        return Want::cut(at);
    }

    // A RAR 4 archive that stops exactly on a block boundary counts as whole; a RAR 5 one has to
    // show its end block.
    Want at_end(int64_t available, const Want& open) override {
        return open.at == available && blocks_ > 0 && !rar5_ ? Want::end(available)
                                                             : Want::cut(std::min(open.at, available));
    }

private:
    enum class Step { signature, probe4, header4, probe5, header5 };

    Want no_block(int64_t at) const { return blocks_ > 0 && !rar5_ ? Want::end(at) : Want::cut(at); }

    Want probe4(int64_t at, Bytes data) {
        const uint8_t type = byte_at(data, kType4);
        const uint16_t size = u16le(data, kSize4);
        if (type < kFirst4 || type > kLast4 || size < 7) return no_block(at);
        step_ = Step::header4;
        return Want::need(at, size);
    }

    Want header4(int64_t at, Bytes data) {
        // RAR 4 stores the low 16 bits of a CRC32 taken from the type byte on. A mismatch is
        // handled like no block, since these may be bytes after an archive without an end block.
        if ((crc32_of(data.subspan(2)) & 0xFFFF) != u16le(data, 0)) return no_block(at);
        ++blocks_;
        const uint8_t type = byte_at(data, kType4);
        if (type == kEnd4) return Want::end(at + static_cast<int64_t>(data.size()));
        int64_t next = at + static_cast<int64_t>(data.size());
        // A file block has packed data after its header even without the flag. A 32-byte header at
        // 20 with 100 packed bytes puts the next block at 152.
        if ((u16le(data, kFlags4) & kLongBlock) || type == kFile4) next += u32le(data, kAddSize4);
        step_ = Step::probe4;
        return Want::need(next, 7);
    }

    Want probe5(int64_t at, Bytes data) {
        rar5_ = true;
        std::size_t i = 4;
        uint64_t size = 0;
        if (!vint(data, i, size) || size == 0 || size > (uint64_t{2} << 20)) return Want::cut(at);
        // The size counts what follows the size field itself: a one-byte field holding 13 gives 5
        // + 13 = 18 bytes with the CRC.
        const int64_t header = static_cast<int64_t>(i + size);
        if (header > kMaxNeed) return Want::cut(at);
        step_ = Step::header5;
        return Want::need(at, header);
    }

    Want header5(int64_t at, Bytes data) {
        std::size_t i = 4;
        uint64_t size = 0, type = 0, flags = 0, extra = 0, body = 0;
        // Read again only to move `i` on to the type.
        if (!vint(data, i, size)) return Want::cut(at);
        if (crc32_of(data.subspan(4)) != u32le(data, 0)) return Want::cut(at);
        if (!vint(data, i, type) || !vint(data, i, flags)) return Want::cut(at);
        // The extra area lies inside the header and is already counted, so its size is read just
        // to reach the body size behind it.
        if ((flags & 1) && !vint(data, i, extra)) return Want::cut(at);
        if ((flags & 2) && !vint(data, i, body)) return Want::cut(at);
        // The bound keeps the conversion to a signed offset and the sum below from overflowing.
        if (body > (uint64_t{1} << 40)) return Want::cut(at);
        ++blocks_;
        const int64_t next = at + static_cast<int64_t>(data.size()) + static_cast<int64_t>(body);
        if (type == kEnd5) return Want::end(next);
        step_ = Step::probe5;
        return Want::need(next, kRar5Probe);
    }

    Step step_ = Step::signature;
    int blocks_ = 0;
    bool rar5_ = false;
};

// The two marks differ in their seventh byte, so at most one of them can match.
bool matches(Bytes s) { return starts_with(s, kRar4) || starts_with(s, kRar5); }
constexpr std::string_view kExts[] = {"rar"};

}  // namespace

const Format kRarFormat{kExts, "R", matches, [] { return std::unique_ptr<Walker>(new RarWalker); }};

}  // namespace tallowin::carve
