// The preview's choice and decoding of recovered bytes: the JPEG a raw
// file's TIFF directories point to, texts in their encodings, and the hex
// view of everything else.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/preview_content.h"

namespace tallowin {
namespace {

// The guard keeps memcpy from being called with the null pointer an empty vector may return.
std::vector<std::byte> bytes_of(const std::string& text) {
    std::vector<std::byte> out(text.size());
    if (!text.empty()) std::memcpy(out.data(), text.data(), text.size());
    return out;
}

// 46 bytes: the JPEG start marker and an APP0 marker, 40 bytes of filler and the end marker. It is
// no decodable picture; the tests only need to find it and compare it.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(40, 'j') + "\xFF\xD9";

// A TIFF structure in either byte order: IFD0 at 8 with the given entries
// (tag, type, count, value) and its next-IFD link, then `tail` at 200.
std::string tiff(bool big, const std::vector<std::array<uint32_t, 4>>& entries, uint32_t next, const std::string& tail) {
    // The entries and the link must fit before the tail: 10 + 12 * n + 4 may not exceed 200, so at
    // most 15 entries.
    std::string out(200, '\0');
    // For 0x0201 the big-endian order puts 02 at the lower position and 01 after it; little-endian
    // does the reverse.
    auto put16 = [&](std::size_t at, uint32_t v) {
        out[at + (big ? 1 : 0)] = static_cast<char>(v & 0xFF);
        out[at + (big ? 0 : 1)] = static_cast<char>(v >> 8 & 0xFF);
    };
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(big ? 3 - i : i)] = static_cast<char>(v >> (8 * i) & 0xFF);
    };
    out[0] = out[1] = big ? 'M' : 'I';
    // 42 is the number that marks a TIFF after the byte order letters; the next field is the
    // offset of IFD0.
    put16(2, 42);
    put32(4, 8);
    put16(8, static_cast<uint32_t>(entries.size()));
    std::size_t at = 10;
    for (const auto& [tag, type, count, value] : entries) {
        put16(at, tag);
        put16(at + 2, type);
        put32(at + 4, count);
        // A single SHORT fills the first two bytes of the four-byte value field. Written as 32
        // bits in big-endian order, 6 would become 00 00 00 06, and a reader taking the first two
        // bytes would see 0.
        if (type == 3 && count == 1) put16(at + 8, value); else put32(at + 8, value);
        at += 12;
    }
    // After the last entry, at has moved to the end of the table, which is where the next-IFD link
    // belongs.
    put32(at, next);
    return out + tail;
}

TEST(EmbeddedJpeg, FoundThroughTheDirectoriesOfEitherByteOrder) {
    const uint32_t size = static_cast<uint32_t>(kJpeg.size());
    struct Case {
        const char* what;
        std::string file;
        bool found;
    };
    // Offset 200 is where the tail starts. The next link of 8 leads back to IFD0 itself, so the
    // search must not follow it forever. A length of size + 1 ends at 247 in a file of 246 bytes.
    // The uncompressed case points to the same JPEG bytes, but compression 1 instead of 6 rules
    // them out.
    const Case cases[] = {
        {"IFD0's JPEG tags, little-endian", tiff(false, {{0x0201, 4, 1, 200}, {0x0202, 4, 1, size}}, 0, kJpeg), true},
        {"a JPEG strip, big-endian", tiff(true, {{0x0103, 3, 1, 6}, {0x0111, 4, 1, 200}, {0x0117, 4, 1, size}}, 0, kJpeg), true},
        {"IFD0 linking to itself", tiff(false, {{0x0201, 4, 1, 200}, {0x0202, 4, 1, size}}, 8, kJpeg), true},
        {"a sub-directory past the end", tiff(false, {{0x014A, 4, 1, 0x7FFFFFF0}}, 0, kJpeg), false},
        {"a length past the end", tiff(false, {{0x0201, 4, 1, 200}, {0x0202, 4, 1, size + 1}}, 0, kJpeg), false},
        {"an uncompressed strip", tiff(false, {{0x0103, 3, 1, 1}, {0x0111, 4, 1, 200}, {0x0117, 4, 1, size}}, 0, kJpeg), false},
        {"no TIFF at all", kJpeg, false},
    };
    for (const auto& [what, file, found] : cases) {
        const auto bytes = bytes_of(file);
        const auto jpeg = embedded_jpeg(bytes);
        ASSERT_EQ(jpeg.has_value(), found) << what;
        if (found) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()), kJpeg) << what;
        }
    }
}

TEST(EmbeddedJpeg, TheLargestOfSeveralIsShown) {
    // IFD0 names a small thumbnail; its sub-directory (at 100) the large preview.
    const std::string large = std::string("\xFF\xD8\xFF\xDB", 4) + std::string(400, 'L') + "\xFF\xD9";
    // IFD0 with three entries takes 2 + 3 * 12 + 4 = 42 bytes from offset 8 and ends at 50, which
    // leaves the space at 100 free for the sub-directory.
    std::string file = tiff(false, {{0x0201, 4, 1, 200}, {0x0202, 4, 1, static_cast<uint32_t>(kJpeg.size())}, {0x014A, 4, 1, 100}},
                            0, kJpeg + large);
    // The large JPEG follows the small one in the tail, at 200 + 46 = 246.
    const uint32_t large_at = 200 + static_cast<uint32_t>(kJpeg.size());
    const std::string sub = tiff(false, {{0x0201, 4, 1, large_at}, {0x0202, 4, 1, static_cast<uint32_t>(large.size())}}, 0, "");
    // Moves the directory built at 8 to 100. This works because its values are offsets from the
    // start of the file, not from the directory. The 30 bytes replace as many, so the tail stays
    // at 200.
    file.replace(100, 2 + 2 * 12 + 4, sub.substr(8, 2 + 2 * 12 + 4));
    const auto bytes = bytes_of(file);
    const auto jpeg = embedded_jpeg(bytes);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->size(), large.size());
}

TEST(PreviewText, ReadsEachEncodingAndRefusesBinary) {
    struct Case {
        std::string bytes;
        const char* encoding;  // nullptr: not a text
        std::string text;
    };
    // Texts with zero bytes are given with their length, as a plain literal would end at the first
    // zero. Byte order marks are left out of the decoded text, and UTF-16 is also recognised
    // without one. In the Windows-1252 case, E9 followed by a space is not valid UTF-8; its byte
    // 80 is the euro sign.
    const Case cases[] = {
        {"plain ASCII\r\nsecond line", "UTF-8", "plain ASCII\r\nsecond line"},
        {"\xEF\xBB\xBFpr\xC3\xA9nom", "UTF-8", "pr\xC3\xA9nom"},
        {std::string("\xFF\xFEh\0\xE9\0", 6), "UTF-16LE", "h\xC3\xA9"},
        {std::string("\xFE\xFF\0h\0i", 6), "UTF-16BE", "hi"},
        {std::string("a\0b\0c\0d\0e\0f\0", 12), "UTF-16LE", "abcdef"},
        {"caf\xE9 \x80 10", "Windows-1252", "caf\xC3\xA9 \xE2\x82\xAC 10"},
        {std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x0E\x0F\x10", 12), nullptr, ""},
    };
    for (const auto& [bytes, expected_encoding, text] : cases) {
        std::string encoding;
        const auto decoded = text_of(bytes_of(bytes), encoding);
        ASSERT_EQ(decoded.has_value(), expected_encoding != nullptr) << bytes;
        // Also keeps the null expected_encoding of the binary case away from the string comparison
        // below.
        if (!decoded) continue;
        EXPECT_EQ(encoding, expected_encoding);
        EXPECT_EQ(*decoded, text);
    }
}

TEST(PreviewText, ShowsOnlyTheBeginningCutOnACharacter) {
    std::string long_text;
    while (long_text.size() < 100 * 1024) long_text += "\xC3\xA9t\xC3\xA9 ";  // "été "
    std::string encoding;
    const auto decoded = text_of(bytes_of(long_text), encoding);
    ASSERT_TRUE(decoded);
    EXPECT_LE(decoded->size(), kPreviewTextBytes);
    // The longest character here has two bytes, so cutting between characters loses one byte at
    // most; the margin of 8 leaves some room.
    EXPECT_GT(decoded->size(), kPreviewTextBytes - 8);
    EXPECT_EQ(long_text.compare(0, decoded->size(), *decoded), 0);
}

TEST(Preview, ChoosesTheKindFromTheBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        PreviewKind kind;
    };
    const std::string png("\x89PNG\r\n\x1A\n rest", 13);
    // Several names say nothing of the content or contradict it: a PNG called .dat, a PDF called
    // .bin. The raw photo counts as a picture through its embedded JPEG, and an empty file has no
    // preview even when its name ends in .txt.
    const Case cases[] = {
        {"photo.nef", tiff(false, {{0x0201, 4, 1, 200}, {0x0202, 4, 1, static_cast<uint32_t>(kJpeg.size())}}, 0, kJpeg),
         PreviewKind::picture},
        {"renamed.dat", png, PreviewKind::picture},
        {"page.bin", "%PDF-1.4\n...", PreviewKind::pdf},
        {"readme", "just words", PreviewKind::text},
        {"blob.bin", std::string("\x00\x01\x02\x03\x7F\xFE\x00\x00\x10\x11", 10), PreviewKind::hex},
        {"empty.txt", "", PreviewKind::none},
    };
    for (const auto& [name, bytes, kind] : cases) {
        const auto data = bytes_of(bytes);
        EXPECT_EQ(make_preview(name, data).kind, kind) << name;
    }
}

TEST(Preview, TheHexViewShowsOffsetsBytesAndCharacters) {
    // The 14 bytes of the greeting and the two after it fill exactly one row of 16.
    std::string bytes = "Hello, world!\n\x01\xFF";
    bytes += std::string(8000, 'x');
    const std::string view = hex_view(bytes_of(bytes));
    EXPECT_EQ(view.substr(0, view.find('\n')),
              "00000000  48 65 6c 6c 6f 2c 20 77  6f 72 6c 64 21 0a 01 ff  Hello, world!...");
    // All 8016 bytes would need 501 rows; the limit leaves 256, each ending in a line break.
    EXPECT_EQ(std::count(view.begin(), view.end(), '\n'), 4096 / 16);  // the first 4 KiB only
}

}  // namespace
}  // namespace tallowin
