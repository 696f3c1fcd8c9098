// GIF: the header and logical screen with its colour table, then the
// blocks (extensions and images, each a chain of sub-blocks) up to the
// trailer.
#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

constexpr int64_t kHeaderBytes = 13;  // "GIF89a", the logical screen descriptor
constexpr int64_t kImageDescriptor = 10;
constexpr uint8_t kExtension = 0x21, kImage = 0x2C, kTrailer = 0x3B;
constexpr uint8_t kColourTableFlag = 0x80;

int64_t colour_table_bytes(uint8_t flags) {
    return (flags & kColourTableFlag) ? 3 * (int64_t{2} << (flags & 7)) : 0;
}

class GifWalker : public Walker {
public:
    Want first() override { return Want::need(0, kHeaderBytes); }
    std::string_view ext() const override { return "gif"; }

    Want take(int64_t at, Bytes data) override {
        switch (step_) {
            case Step::header:
                if (!starts_with(data, "GIF87a") && !starts_with(data, "GIF89a")) return Want::not_this();
                if (u16le(data, 6) == 0 || u16le(data, 8) == 0) return Want::not_this();
                step_ = Step::block;
                return Want::need(kHeaderBytes + colour_table_bytes(byte_at(data, 10)), 1);
            case Step::block: return block(at, data);
            case Step::image:
                // The descriptor, then the LZW code size before the sub-blocks.
                step_ = Step::sub_blocks;
                next_ = at + kImageDescriptor + colour_table_bytes(byte_at(data, 9)) + 1;
                return Want::scan_from(next_);
            case Step::sub_blocks: return sub_blocks(at, data);
        }
        return Want::cut(at);
    }

private:
    enum class Step { header, block, image, sub_blocks };

    Want block(int64_t at, Bytes data) {
        const uint8_t kind = byte_at(data, 0);
        if (kind == kTrailer) return images_ > 0 ? Want::end(at + 1) : Want::cut(at);
        if (kind == kImage) {
            ++images_;
            step_ = Step::image;
            return Want::need(at, kImageDescriptor);
        }
        if (kind != kExtension) return Want::cut(at);
        step_ = Step::sub_blocks;
        next_ = at + 2;  // the introducer and the label
        return Want::scan_from(next_);
    }

    // Each sub-block is its length byte and that many bytes; length 0 ends
    // the chain.
    Want sub_blocks(int64_t at, Bytes data) {
        const int64_t end = at + static_cast<int64_t>(data.size());
        while (next_ < end) {
            const uint8_t length = byte_at(data, static_cast<std::size_t>(next_ - at));
            if (length == 0) {
                step_ = Step::block;
                return Want::need(next_ + 1, 1);
            }
            next_ += 1 + length;
        }
        return Want::scan_from(next_);
    }

    Step step_ = Step::header;
    int64_t next_ = 0;
    int images_ = 0;
};

bool matches(Bytes s) { return starts_with(s, "GIF87a") || starts_with(s, "GIF89a"); }
constexpr std::string_view kExts[] = {"gif"};

}  // namespace

const Format kGifFormat{kExts, "G", matches, [] { return std::unique_ptr<Walker>(new GifWalker); }};

}  // namespace tallowin::carve
