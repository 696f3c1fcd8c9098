// PDF: from the header to the last "%%EOF" whose "startxref" names an
// offset before it. An incremental update follows an "%%EOF" with more
// objects, so the walk goes on while what follows looks like one.
#include <cstring>

#include "carve/carve_walker.h"

namespace tallowin::carve {
namespace {

constexpr std::string_view kEof = "%%EOF";
constexpr std::size_t kContext = 48;  // how far before "%%EOF" its startxref is looked for
constexpr int64_t kLookAhead = 16;

bool is_space(uint8_t c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == 0; }

// Whether "startxref", a number below `eof`, and white space stand just
// before the end mark.
bool sane_startxref(std::string_view before, int64_t eof) {
    const auto at = before.rfind("startxref");
    if (at == std::string_view::npos) return false;
    std::size_t i = at + 9;
    while (i < before.size() && is_space(static_cast<uint8_t>(before[i]))) ++i;
    int64_t value = 0;
    std::size_t digits = 0;
    for (; i < before.size() && before[i] >= '0' && before[i] <= '9' && digits < 15; ++i, ++digits)
        value = value * 10 + (before[i] - '0');
    if (digits == 0) return false;
    while (i < before.size() && is_space(static_cast<uint8_t>(before[i]))) ++i;
    return i == before.size() && value < eof;
}

class PdfWalker : public Walker {
public:
    Want first() override { return Want::need(0, 8); }
    std::string_view ext() const override { return "pdf"; }

    Want take(int64_t at, Bytes data) override {
        if (step_ == Step::header) {
            if (!starts_with(data, "%PDF-1.") && !starts_with(data, "%PDF-2.")) return Want::not_this();
            step_ = Step::scan;
            return Want::scan_from(8);
        }
        if (step_ == Step::after) return after_eof(at, data);
        return scan(at, data);
    }

    Want at_end(int64_t available, const Want& open) override {
        return good_end_ > 0 ? Want::end(good_end_) : Walker::at_end(available, open);
    }

private:
    enum class Step { header, scan, after };

    Want scan(int64_t at, Bytes data) {
        const char* text = reinterpret_cast<const char*>(data.data());
        const std::string_view all(text, data.size());
        for (std::size_t from = 0;;) {
            const auto hit = all.find(kEof, from);
            if (hit == std::string_view::npos) break;
            from = hit + 1;
            const int64_t eof = at + static_cast<int64_t>(hit);
            if (eof <= last_eof_) continue;
            last_eof_ = eof;
            const std::size_t begin = hit > kContext ? hit - kContext : 0;
            if (!sane_startxref(all.substr(begin, hit - begin), eof)) continue;
            good_end_ = eof + static_cast<int64_t>(kEof.size());
            step_ = Step::after;
            return Want::need(good_end_, kLookAhead);
        }
        // The end mark and its context may straddle the next piece.
        const int64_t keep = static_cast<int64_t>(kContext + kEof.size());
        return Want::scan_from(std::max(at + 1, at + static_cast<int64_t>(data.size()) - keep));
    }

    // After a sound end mark: an update's object, cross-reference table or
    // comment goes on; anything else is past the file.
    Want after_eof(int64_t at, Bytes data) {
        // The end of line after the mark belongs to the file.
        std::size_t i = 0;
        while (i < 2 && (byte_at(data, i) == '\r' || byte_at(data, i) == '\n')) ++i;
        good_end_ += static_cast<int64_t>(i);
        while (i < data.size() && is_space(byte_at(data, i)) && byte_at(data, i) != 0) ++i;
        const uint8_t c = i < data.size() ? byte_at(data, i) : 0;
        step_ = Step::scan;
        if ((c >= '1' && c <= '9') || starts_with(data.subspan(i), "xref") ||
            (c == '%' && !starts_with(data.subspan(i), "%PDF"))) return Want::scan_from(at);
        return Want::end(good_end_);
    }

    Step step_ = Step::header;
    int64_t last_eof_ = -1;
    int64_t good_end_ = 0;
};

bool matches(Bytes s) { return starts_with(s, "%PDF-"); }
constexpr std::string_view kExts[] = {"pdf"};

}  // namespace

const Format kPdfFormat{kExts, "%", matches, [] { return std::unique_ptr<Walker>(new PdfWalker); }};

}  // namespace tallowin::carve
