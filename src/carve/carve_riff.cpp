// RIFF (WAV, AVI, WebP): the size after "RIFF", when the form is one of
// these and its first chunk has a proper name.
#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

constexpr std::size_t kSize = 4, kForm = 8, kFirstChunk = 12;
constexpr int64_t kHeaderBytes = 20;

std::string_view form_ext(Bytes form) {
    if (starts_with(form, "WAVE")) return "wav";
    if (starts_with(form, "AVI ")) return "avi";
    if (starts_with(form, "WEBP")) return "webp";
    return {};
}

bool is_name(Bytes name) {
    for (std::size_t i = 0; i < 4; ++i)
        if (byte_at(name, i) < 0x20 || byte_at(name, i) > 0x7E) return false;
    return true;
}

bool sane(Bytes h) {
    return starts_with(h, "RIFF") && !form_ext(slice(h, kForm, 4)).empty() && u32le(h, kSize) >= 12 &&
           is_name(slice(h, kFirstChunk, 4));
}

class RiffWalker : public Walker {
public:
    Want first() override { return Want::need(0, kHeaderBytes); }
    std::string_view ext() const override { return ext_; }
    Want take(int64_t, Bytes data) override {
        if (!sane(data)) return Want::not_this();
        ext_ = form_ext(data.subspan(kForm, 4));
        const int64_t size = u32le(data, kSize);
        return Want::end(8 + size + (size & 1));
    }

private:
    std::string_view ext_ = "wav";
};

bool matches(Bytes s) { return fits(s, 0, kHeaderBytes) && sane(s); }
constexpr std::string_view kExts[] = {"wav", "avi", "webp"};

}  // namespace

const Format kRiffFormat{kExts, "R", matches, [] { return std::unique_ptr<Walker>(new RiffWalker); }};

}  // namespace tallowin::carve
