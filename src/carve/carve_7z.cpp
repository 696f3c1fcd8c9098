// 7z: the signature header's CRC, then the next header it points to (its
// own CRC checked when it is small enough to hold at once) ends the file.
#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

constexpr std::string_view kSignature{"7z\xBC\xAF\x27\x1C", 6};
constexpr std::size_t kStartCrc = 8, kStartHeader = 12, kNextOffset = 12, kNextSize = 20, kNextCrc = 28;
constexpr int64_t kHeaderBytes = 32;

class SevenZipWalker : public Walker {
public:
    Want first() override { return Want::need(0, kHeaderBytes); }
    std::string_view ext() const override { return "7z"; }
    Want take(int64_t at, Bytes data) override {
        if (at > 0) return crc32_of(data) == next_crc_ ? Want::end(end_) : Want::cut(at);
        if (!starts_with(data, kSignature) || crc32_of(data.subspan(kStartHeader, 20)) != u32le(data, kStartCrc))
            return Want::not_this();
        const uint64_t offset = u64le(data, kNextOffset), size = u64le(data, kNextSize);
        if (offset > (uint64_t{1} << 40) || size == 0 || size > (uint64_t{1} << 32)) return Want::not_this();
        next_crc_ = u32le(data, kNextCrc);
        const int64_t next = kHeaderBytes + static_cast<int64_t>(offset);
        end_ = next + static_cast<int64_t>(size);
        return end_ - next <= kMaxNeed ? Want::need(next, end_ - next) : Want::end(end_);
    }

private:
    uint32_t next_crc_ = 0;
    int64_t end_ = 0;
};

bool matches(Bytes s) { return starts_with(s, kSignature); }
constexpr std::string_view kExts[] = {"7z"};

}  // namespace

const Format kSevenZipFormat{kExts, "7", matches, [] { return std::unique_ptr<Walker>(new SevenZipWalker); }};

}  // namespace tallowin::carve
