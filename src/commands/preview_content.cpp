/*
 * Decides how a file's bytes are previewed: as a picture, a PDF, text or a hex dump. make_preview
 * tries these in that order and the first match wins, so the loose text test runs after the
 * signatures. For camera raw files embedded_jpeg walks the TIFF directories and picks the largest
 * JPEG inside. text_of guesses the encoding and returns UTF-8, and refuses data with too many
 * control characters, which then ends up as hex.
 */
#include "commands/preview_content.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "disk/le.h"

namespace tallowin {
namespace {

// The result keeps its dot, and only ASCII letters are raised: "photo.cr2" gives ".CR2" and
// "a.tar.gz" gives ".GZ". A name without a dot gives an empty string.
std::string upper_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    std::string extension(dot == std::string_view::npos ? std::string_view{} : name.substr(dot));
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return extension;
}

uint8_t byte_at(Bytes bytes, std::size_t offset) { return u8(bytes, offset); }

// The bounds test comes before the read and the increment, so input shorter than the magic returns
// false.
bool starts_with(Bytes bytes, std::initializer_list<uint8_t> magic) {
    std::size_t i = 0;
    for (const uint8_t m : magic)
        if (!fits(bytes, i, 1) || byte_at(bytes, i++) != m) return false;
    return true;
}

// The picture formats the window's image readers decode, by their first bytes.
bool picture_magic(Bytes bytes) {
    // RIFF also holds other media such as WAV and AVI, so the letters WEBP at offset 8 are
    // required; read as a little-endian number they are 0x50424557. GIF8 covers both GIF87a and
    // GIF89a.
    return starts_with(bytes, {0xFF, 0xD8, 0xFF}) ||                              // JPEG
           starts_with(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) ||  // PNG
           starts_with(bytes, {'G', 'I', 'F', '8'}) ||                            // GIF
           starts_with(bytes, {'B', 'M'}) ||                                      // BMP
           (starts_with(bytes, {'R', 'I', 'F', 'F'}) && u32le(bytes, 8) == 0x50424557) ||  // WEBP
           starts_with(bytes, {0x00, 0x00, 0x01, 0x00});                           // ICO
}

// II marks little-endian and MM big-endian fields; the number 42 follows in that same order.
bool tiff_magic(Bytes bytes) {
    return starts_with(bytes, {'I', 'I', 0x2A, 0x00}) || starts_with(bytes, {'M', 'M', 0x00, 0x2A});
}

// Entries need the dot and upper case, since they are compared with upper_extension's result. The
// array size must equal the number of entries: a spare slot would be an empty string and match
// names without an extension.
constexpr std::array<std::string_view, 10> kRawExtensions = {".CR2", ".NEF", ".NRW", ".ARW", ".SR2",
                                                             ".DNG", ".PEF", ".ORF", ".RW2", ".SRW"};
constexpr std::array<std::string_view, 11> kPictureExtensions = {".JPG", ".JPEG", ".JFIF", ".JPE", ".PNG", ".GIF",
                                                                 ".BMP", ".WEBP", ".TIF", ".TIFF", ".ICO"};

bool one_of(std::string_view value, std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A TIFF structure's fields in its own byte order, each checked against the bytes.
class TiffReader {
public:
    // The byte order is taken from the first byte alone, so the caller checks tiff_magic
    // beforehand.
    explicit TiffReader(Bytes bytes) : bytes_(bytes), big_(byte_at(bytes, 0) == 'M') {}

    // A field outside the bytes reads as 0. The directory walk relies on this, as it skips offsets
    // of 0.
    uint16_t u16(std::size_t offset) const {
        if (!fits(bytes_, offset, 2)) return 0;
        return big_ ? static_cast<uint16_t>(byte_at(bytes_, offset) << 8 | byte_at(bytes_, offset + 1)) : u16le(bytes_, offset);
    }
    uint32_t u32(std::size_t offset) const {
        if (!fits(bytes_, offset, 4)) return 0;
        if (!big_) return u32le(bytes_, offset);
        return static_cast<uint32_t>(byte_at(bytes_, offset)) << 24 | static_cast<uint32_t>(byte_at(bytes_, offset + 1)) << 16 |
               static_cast<uint32_t>(byte_at(bytes_, offset + 2)) << 8 | byte_at(bytes_, offset + 3);
    }
    // A SHORT or LONG value of an entry (the first when there are several).
    uint32_t value(std::size_t entry) const {
        // A 12-byte entry holds the tag at 0, the type at 2, the count at 4 and a four-byte value
        // field at 8. Two SHORTs or one LONG fit in that field; with more, it holds the offset of
        // the values instead. So a SHORT entry with count 3 is read through the offset.
        const uint16_t type = u16(entry + 2);
        const uint32_t count = u32(entry + 4);
        if (type == 3) return count <= 2 ? u16(entry + 8) : u16(u32(entry + 8));
        if (type == 4 || type == 13) return count <= 1 ? u32(entry + 8) : u32(u32(entry + 8));
        return 0;
    }
    // Every LONG (or IFD) value of an entry, at most `limit` of them.
    std::vector<uint32_t> values(std::size_t entry, std::size_t limit) const {
        const uint16_t type = u16(entry + 2);
        const uint32_t count = std::min<uint32_t>(u32(entry + 4), static_cast<uint32_t>(limit));
        std::vector<uint32_t> out;
        if (type != 4 && type != 13) return out;
        // The choice between inline and offset uses the capped count, so `limit` has to be at
        // least 2 for an entry with several values.
        const std::size_t at = count <= 1 ? entry + 8 : u32(entry + 8);
        for (uint32_t i = 0; i < count; ++i) {
            // An array that runs past the end of the bytes yields the values before that point.
            if (!fits(bytes_, at + 4 * std::size_t{i}, 4)) break;
            out.push_back(u32(at + 4 * std::size_t{i}));
        }
        return out;
    }
    Bytes bytes() const { return bytes_; }

private:
    Bytes bytes_;
    bool big_;
};

constexpr uint16_t kTagCompression = 0x0103;
constexpr uint16_t kTagStripOffsets = 0x0111;
constexpr uint16_t kTagStripByteCounts = 0x0117;
constexpr uint16_t kTagSubIfds = 0x014A;
constexpr uint16_t kTagJpegOffset = 0x0201;
constexpr uint16_t kTagJpegLength = 0x0202;
constexpr uint16_t kTagExifIfd = 0x8769;
// Bounds both the directories visited and the offsets taken from one entry, so a damaged file
// cannot keep the walk going.
constexpr std::size_t kMaxIfds = 64;
constexpr std::size_t kMaxEntries = 512;

// Drops a range that is under four bytes, comes back empty from slice, or does not begin with the
// JPEG start marker FF D8. Wrong offsets and uncompressed strips are filtered out here without an
// error.
void add_candidate(Bytes bytes, uint32_t offset, uint32_t length, std::vector<Bytes>& found) {
    const Bytes jpeg = slice(bytes, offset, length);
    if (length >= 4 && !jpeg.empty() && starts_with(jpeg, {0xFF, 0xD8})) found.push_back(jpeg);
}

}  // namespace

// The result is a view into `bytes`, so it is valid only as long as the caller's data. There is
// none when the data is not TIFF or no directory leads to a JPEG.
std::optional<std::span<const std::byte>> embedded_jpeg(std::span<const std::byte> bytes) {
    if (!tiff_magic(bytes)) return std::nullopt;
    const TiffReader tiff(bytes);
    std::vector<Bytes> found;
    std::vector<uint32_t> pending{tiff.u32(4)};
    std::set<uint32_t> seen;
    while (!pending.empty() && seen.size() < kMaxIfds) {
        const uint32_t ifd = pending.back();
        pending.pop_back();
        // The TIFF header takes the first 8 bytes, so no directory starts below that. The 0 that
        // ends a chain of directories is dropped by the same test.
        if (ifd < 8 || !fits(bytes, ifd, 2) || !seen.insert(ifd).second) continue;  // a loop or a stray offset
        const std::size_t count = std::min<std::size_t>(tiff.u16(ifd), kMaxEntries);
        // Offset and length sit in separate entries, so they are gathered over the whole directory
        // and paired after the loop. Starting again from 0 keeps one directory's offset from
        // meeting another's length.
        uint32_t jpeg_offset = 0, jpeg_length = 0, strip_offset = 0, strip_length = 0, compression = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // A two-byte count comes before the entries: in a directory at 8, the first entry is
            // at 10 and the second at 22.
            const std::size_t entry = ifd + 2 + 12 * i;
            if (!fits(bytes, entry, 12)) break;
            switch (tiff.u16(entry)) {
                case kTagCompression: compression = tiff.value(entry); break;
                case kTagStripOffsets: strip_offset = tiff.value(entry); break;
                case kTagStripByteCounts: strip_length = tiff.value(entry); break;
                case kTagJpegOffset: jpeg_offset = tiff.value(entry); break;
                case kTagJpegLength: jpeg_length = tiff.value(entry); break;
                case kTagSubIfds:
                case kTagExifIfd:
                    for (const uint32_t sub : tiff.values(entry, kMaxIfds)) pending.push_back(sub);
                    break;
                default: break;
            }
        }
        if (jpeg_offset != 0) add_candidate(bytes, jpeg_offset, jpeg_length, found);
        // Old-style JPEG (6) or JPEG (7) strips: a camera's full-size preview.
        if ((compression == 6 || compression == 7) && strip_offset != 0) add_candidate(bytes, strip_offset, strip_length, found);
        // The link to the next directory follows the last entry: a directory at 8 with two entries
        // has it at 8 + 2 + 24 = 34.
        const std::size_t next_at = ifd + 2 + 12 * count;
        if (fits(bytes, next_at, 4)) pending.push_back(tiff.u32(next_at));
    }
    if (found.empty()) return std::nullopt;
    // A raw file often holds a small thumbnail beside a larger preview, and the byte length stands
    // in for picture size.
    return *std::max_element(found.begin(), found.end(), [](Bytes a, Bytes b) { return a.size() < b.size(); });
}

std::string hex_view(std::span<const std::byte> bytes, std::size_t limit) {
    const std::size_t shown = std::min(bytes.size(), limit);
    std::string out;
    // A row takes 10 characters for the offset, 48 for the bytes, 2 gaps, up to 16 characters of
    // text and a line break, 77 in all, so 80 is enough. For 20 bytes this reserves 160, enough
    // for both rows.
    out.reserve(shown / 16 * 80 + 80);
    char line[96];
    for (std::size_t row = 0; row < shown; row += 16) {
        int at = std::snprintf(line, sizeof line, "%08zx  ", row);
        for (std::size_t i = 0; i < 16; ++i) {
            // Missing bytes of a short last row are filled with blanks so that the text column
            // stays aligned.
            if (row + i < shown)
                at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02x ",
                                    std::to_integer<unsigned>(bytes[row + i]));
            else
                at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "   ");
            // The blank overwrites the terminator snprintf left. That does no harm, because `at`
            // carries the length from here on.
            if (i == 7) line[at++] = ' ';
        }
        line[at++] = ' ';
        out.append(line, static_cast<std::size_t>(at));
        for (std::size_t i = 0; i < 16 && row + i < shown; ++i) {
            const auto c = std::to_integer<unsigned char>(bytes[row + i]);
            out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
        }
        out += '\n';
    }
    return out;
}

namespace {

// Expects a code point that is not a surrogate; utf16_text replaces those first. 0x20AC falls in
// the three-byte range and becomes E2 82 AC.
void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at `at`, 0 when there is none.
std::size_t utf8_sequence(Bytes bytes, std::size_t at) {
    const uint8_t lead = byte_at(bytes, at);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // C0 and C1 could only begin overlong forms of ASCII, and a lead above F4 would go past
    // U+10FFFF.
    if (length == 0 || (lead >= 0xC0 && lead < 0xC2) || lead > 0xF4) return 0;
    // A sequence cut off by the end of the bytes also gives 0; text_of tells that case apart by
    // how many bytes are left.
    if (!fits(bytes, at, length)) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte_at(bytes, at + i) & 0xC0) != 0x80) return 0;
    return length;
}

// Cuts UTF-8 text to at most `limit` bytes, on a character boundary.
void cut_utf8(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return;
    // text[end] is the first byte to go. While it is a continuation byte the cut moves back to its
    // lead, so the whole character is dropped: 61 E2 82 AC with a limit of 3 is cut to 61.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

// Tab, line breaks and form feed are normal in text; the other codes below 0x20 count as signs of
// binary data.
bool control(uint32_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f'; }

// The characters Windows-1252 places at 0x80 to 0x9F; 0 where it has none.
constexpr std::array<uint16_t, 32> kCp1252High = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

std::optional<std::string> utf16_text(Bytes bytes, bool big, std::size_t limit) {
    std::string out;
    std::size_t controls = 0, units = 0;
    const auto unit = [&](std::size_t at) {
        return big ? static_cast<uint16_t>(byte_at(bytes, at) << 8 | byte_at(bytes, at + 1)) : u16le(bytes, at);
    };
    // An odd last byte is ignored. The size is tested before a character is added, so the text can
    // overshoot the limit slightly until cut_utf8 trims it.
    for (std::size_t at = 0; at + 1 < bytes.size() && out.size() < limit; at += 2) {
        uint32_t code = unit(at);
        if (code >= 0xD800 && code < 0xDC00 && at + 3 < bytes.size()) {
            const uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half of the pair gives ten bits: D83D DE00 becomes 0x10000 + 0xF400 + 0x200
                // = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        if (code == 0xFEFF && at == 0) continue;
        // Complete pairs are already above this range, so what is left is a lone half, which has
        // no valid UTF-8 form.
        if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
        if (control(code)) ++controls;
        ++units;
        append_utf8(out, code);
    }
    // More than one control character in twenty units means binary data: 100 units may hold 5, but
    // not 6.
    if (units == 0 || controls * 20 > units) return std::nullopt;
    cut_utf8(out, limit);
    return out;
}

}  // namespace

// Tries byte order marks, then the pattern of zero bytes, then UTF-8, and Windows-1252 last
// because it can decode any byte. Use `encoding` only together with a returned text, since a
// marked text sets it before decoding.
std::optional<std::string> text_of(std::span<const std::byte> all, std::string& encoding, std::size_t limit) {
    if (all.empty()) return std::nullopt;
    // Enough bytes to give `limit` bytes of UTF-8 from any encoding.
    const Bytes bytes = all.first(std::min(all.size(), limit * 2 + 4));
    if (starts_with(bytes, {0xFF, 0xFE})) return encoding = "UTF-16LE", utf16_text(bytes.subspan(2), false, limit);
    if (starts_with(bytes, {0xFE, 0xFF})) return encoding = "UTF-16BE", utf16_text(bytes.subspan(2), true, limit);
    // UTF-16 without a mark: zero high bytes of ASCII letters at odd or even places.
    std::size_t zero_even = 0, zero_odd = 0;
    const std::size_t sample = std::min<std::size_t>(bytes.size(), 512);
    for (std::size_t i = 0; i < sample; ++i)
        if (byte_at(bytes, i) == 0) ++(i % 2 == 0 ? zero_even : zero_odd);
    // ASCII in little-endian UTF-16 has its zeros at odd places, as in 48 00 69 00. A full sample
    // of 512 bytes needs at least 171 zeros there and at most 25 at even places. If decoding
    // refuses the data, the later tests still get their turn.
    if (sample >= 4 && zero_odd * 3 > sample && zero_even * 20 < sample)
        if (auto text = utf16_text(bytes, false, limit)) return encoding = "UTF-16LE", text;
    if (sample >= 4 && zero_even * 3 > sample && zero_odd * 20 < sample)
        if (auto text = utf16_text(bytes, true, limit)) return encoding = "UTF-16BE", text;

    // UTF-8 (ASCII included) when every sequence is valid up to where the limit cuts.
    std::size_t at = starts_with(bytes, {0xEF, 0xBB, 0xBF}) ? 3 : 0;
    // The limit and the returned text both count from here, so a UTF-8 mark is left out of them.
    const std::size_t start = at;
    std::size_t controls = 0, characters = 0;
    bool valid = true;
    while (at < bytes.size() && at - start < limit) {
        const std::size_t length = utf8_sequence(bytes, at);
        if (length == 0) {
            // Only a sequence the end of the bytes cuts short is no fault of the text.
            if (bytes.size() - at >= 4) valid = false;
            break;
        }
        // Stopping before a character that would pass the limit means this text needs no trimming
        // afterwards.
        if (at - start + length > limit) break;
        if (length == 1 && control(byte_at(bytes, at))) ++controls;
        ++characters;
        at += length;
    }
    if (valid && characters > 0 && controls * 20 <= characters) {
        encoding = "UTF-8";
        return std::string(reinterpret_cast<const char*>(bytes.data()) + start, at - start);
    }

    // Otherwise the ANSI code page of the volumes' Windows, Windows-1252.
    std::string out;
    controls = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < bytes.size() && out.size() < limit; ++i) {
        const uint8_t c = byte_at(bytes, i);
        uint32_t code = c;
        // 0x80 becomes U+20AC, while 0x81 has no character, becomes U+FFFD and counts as a control
        // character below.
        if (c >= 0x80 && c < 0xA0) code = kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : 0xFFFD;
        if (control(code) || code == 0xFFFD) ++controls;
        ++count;
        append_utf8(out, code);
    }
    // Nothing fails to decode here, so this share is what sends binary data on to the hex view.
    if (count == 0 || controls * 20 > count) return std::nullopt;
    encoding = "Windows-1252";
    cut_utf8(out, limit);
    return out;
}

PreviewContent make_preview(std::string_view name, std::span<const std::byte> bytes) {
    PreviewContent preview;
    if (bytes.empty()) return preview;
    const std::string extension = upper_extension(name);
    // Built before the kind is known, so a picture or PDF preview carries a hex dump as well.
    preview.fallback_hex = hex_view(bytes);
    // TIFF data under a name that is not a picture's is treated like a raw file, while a .TIF
    // skips this step and is passed on whole. A raw file without a JPEG inside falls through to
    // the tests below.
    if (one_of(extension, kRawExtensions) || (tiff_magic(bytes) && !one_of(extension, kPictureExtensions))) {
        if (const auto jpeg = embedded_jpeg(bytes)) {
            preview.kind = PreviewKind::picture;
            preview.bytes = *jpeg;
            return preview;
        }
    }
    // The extension alone is enough, so a .JPG with a damaged start still counts as a picture.
    if (picture_magic(bytes) || tiff_magic(bytes) || one_of(extension, kPictureExtensions)) {
        preview.kind = PreviewKind::picture;
        preview.bytes = bytes;
        return preview;
    }
    // Tested before text, because the start of a PDF can be readable enough to pass as text.
    if (starts_with(bytes, {'%', 'P', 'D', 'F', '-'})) {
        preview.kind = PreviewKind::pdf;
        preview.bytes = bytes;
        return preview;
    }
    if (auto text = text_of(bytes, preview.encoding)) {
        preview.kind = PreviewKind::text;
        preview.text = std::move(*text);
        return preview;
    }
    preview.kind = PreviewKind::hex;
    preview.text = preview.fallback_hex;
    return preview;
}

}  // namespace tallowin
