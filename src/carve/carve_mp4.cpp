// MP4, MOV, 3GP, M4A: the top-level boxes by their sizes, ftyp first (its
// brand names the type). The file ends where the next eight bytes are no
// top-level box; it is whole when it held its movie box and its media data.
#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

constexpr int64_t kBoxHeader = 16;  // size, type, and a 64-bit size when the size is 1
constexpr std::string_view kTopLevel[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta",
                                          "pdin", "moof", "mfra", "styp", "sidx", "pnot", "junk"};

bool is_top_level(Bytes type) {
    for (std::string_view known : kTopLevel)
        if (starts_with(type, known)) return true;
    return false;
}

std::string_view brand_ext(Bytes brand) {
    if (starts_with(brand, "qt  ")) return "mov";
    if (starts_with(brand, "3g")) return "3gp";
    if (starts_with(brand, "M4A ") || starts_with(brand, "M4B ")) return "m4a";
    return "mp4";
}

class Mp4Walker : public Walker {
public:
    Want first() override { return Want::need(0, kBoxHeader); }
    std::string_view ext() const override { return ext_; }

    Want take(int64_t at, Bytes data) override {
        const Bytes type = data.subspan(4, 4);
        if (at == 0) {
            const uint32_t size = u32be(data, 0);
            if (!starts_with(type, "ftyp") || size < 16 || size > 4096) return Want::not_this();
            ext_ = brand_ext(data.subspan(8, 4));
        }
        if (!is_top_level(type)) return whole_at(at);
        int64_t size = u32be(data, 0);
        if (size == 1) size = static_cast<int64_t>(u64be(data, 8));
        // A size of 0 runs to the end of the file, which nothing here gives.
        if (size < 8) return whole_at(at);
        if (starts_with(type, "moov")) movie_ = true;
        if (starts_with(type, "mdat")) media_ = true;
        return Want::need(at + size, kBoxHeader);
    }

    // The volume's end in the middle of a box cuts the file there.
    Want at_end(int64_t available, const Want& open) override {
        return open.at == available ? whole_at(available) : Want::cut(std::min(open.at, available));
    }

private:
    Want whole_at(int64_t at) const { return movie_ && media_ ? Want::end(at) : Want::cut(at); }

    std::string_view ext_ = "mp4";
    bool movie_ = false;
    bool media_ = false;
};

bool matches(Bytes s) { return starts_with(s.subspan(std::min<std::size_t>(4, s.size())), "ftyp"); }
constexpr std::string_view kExts[] = {"mp4", "mov", "3gp", "m4a"};

}  // namespace

const Format kMp4Format{kExts, std::string_view("\0", 1), matches, [] { return std::unique_ptr<Walker>(new Mp4Walker); }};

}  // namespace tallowin::carve
