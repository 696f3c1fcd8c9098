/*
 * Builds small files of many formats in memory, for tests that need known input without stored
 * binaries. Each builder appends its fields to a Writer in the byte order of its format and
 * returns the bytes. Payloads come from a seeded generator, so equal arguments give equal files.
 * Lengths, offsets and checksums are computed from what is written, either beforehand or by
 * patching a field once the bytes it covers exist.
 */
#include "carve_samples.h"

#include <zlib.h>

#include <array>
#include <random>
#include <string_view>

namespace tallowin::carve::samples {
namespace {

// Append-only output buffer. The wider writers all end in byte(), which keeps the low eight bits,
// so a value too large for its field loses its upper part silently. The put_ methods overwrite
// four bytes that must already be there.
struct Writer {
    Blob out;
    void byte(unsigned v) { out.push_back(static_cast<std::byte>(v & 0xFF)); }
    void be16(unsigned v) { byte(v >> 8); byte(v); }
    void be32(uint32_t v) { be16(v >> 16); be16(v & 0xFFFF); }
    void le16(unsigned v) { byte(v); byte(v >> 8); }
    void le32(uint32_t v) { le16(v & 0xFFFF); le16(v >> 16); }
    void le64(uint64_t v) { le32(static_cast<uint32_t>(v)); le32(static_cast<uint32_t>(v >> 32)); }
    // A plain literal ends at its first zero byte when it becomes a string_view, so callers whose
    // text contains zeros pass the length as well.
    void text(std::string_view s) { for (char c : s) byte(static_cast<unsigned char>(c)); }
    void blob(const Blob& b) { out.insert(out.end(), b.begin(), b.end()); }
    std::size_t size() const { return out.size(); }
    void put_be32(std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::byte>((v >> (24 - 8 * i)) & 0xFF);
    }
    void put_le32(std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
    }
};

uint32_t crc(const std::byte* data, std::size_t size, uint32_t start = 0) {
    return static_cast<uint32_t>(::crc32(start, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform. One
// draw makes one byte, hence a longer blob begins with the shorter one of the same seed.
Blob random_bytes(uint32_t seed, std::size_t size) {
    std::mt19937 rng(seed);
    Blob out(size);
    for (auto& b : out) b = static_cast<std::byte>(rng() & 0xFF);
    return out;
}

void jpeg_into(Writer& w, uint32_t seed, std::size_t scan_bytes, bool thumbnail, std::size_t restart_every) {
    w.be16(0xFFD8);
    w.be16(0xFFE0);
    // JPEG segment lengths include their own two bytes: 16 is 2 plus the 14 bytes of text.
    w.be16(16);
    w.text(std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    if (thumbnail) {
        // A comment first, so that the thumbnail's SOI begins a sector of
        // the file, where the carver looks for signatures.
        const std::size_t thumb_at = 512, app1_header = 4 + 6;
        // At this point 20 bytes are written, so the length is 512 - 10 - 20 - 2 = 480. Marker,
        // length and filler then end at 502, and the ten bytes of APP1 marker, length and Exif
        // prefix bring the thumbnail to 512.
        const auto comment = static_cast<unsigned>(thumb_at - app1_header - w.size() - 2);
        w.be16(0xFFFE);
        w.be16(comment);
        while (w.size() < thumb_at - app1_header) w.byte('c');
        Writer thumb;
        // Passing false for the thumbnail ends the recursion after one level, and the changed seed
        // gives the inner picture other data than the outer one.
        jpeg_into(thumb, seed + 1, 600, false, 0);
        w.be16(0xFFE1);
        w.be16(static_cast<unsigned>(2 + 6 + thumb.size()));
        w.text(std::string_view("Exif\0\0", 6));
        w.blob(thumb.out);
    }
    w.be16(0xFFDB);
    w.be16(67);
    w.byte(0);
    for (int i = 0; i < 64; ++i) w.byte(1);
    w.be16(0xFFC0);
    w.be16(11);
    w.text(std::string_view("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9));
    w.be16(0xFFC4);
    w.be16(20);
    w.byte(0);
    for (int i = 0; i < 16; ++i) w.byte(i == 0 ? 1 : 0);
    w.byte(0);
    if (restart_every > 0) {
        w.be16(0xFFDD);
        w.be16(4);
        w.be16(1);
    }
    w.be16(0xFFDA);
    w.be16(8);
    w.text(std::string_view("\x01\x01\x00\x00\x3F\x00", 6));
    const Blob data = random_bytes(seed, scan_bytes);
    int restart = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto b = std::to_integer<unsigned>(data[i]);
        w.byte(b);
        // A zero after 0xFF marks it as data, so no random byte pair reads as a marker. The scan
        // grows by one byte for each 0xFF.
        if (b == 0xFF) w.byte(0);
        // No marker is put after the last byte, where EOI follows. With 1000 bytes and an interval
        // of 250, D0, D1 and D2 come after bytes 250, 500 and 750; after D7 the numbering returns
        // to D0.
        if (restart_every > 0 && (i + 1) % restart_every == 0 && i + 1 < data.size()) {
            w.byte(0xFF);
            w.byte(0xD0 + static_cast<unsigned>(restart));
            restart = (restart + 1) % 8;
        }
    }
    w.be16(0xFFD9);
}

// The length counts the data alone, while the CRC covers type and data, so its start is noted
// after the length is written. An empty chunk such as IEND still has a CRC over its four type
// bytes.
void png_chunk(Writer& w, std::string_view type, const Blob& data) {
    w.be32(static_cast<uint32_t>(data.size()));
    const std::size_t at = w.size();
    w.text(type);
    w.blob(data);
    w.be32(crc(w.out.data() + at, 4 + data.size()));
}

}  // namespace

Blob noise(uint32_t seed, std::size_t size) {
    Blob out = random_bytes(seed, size);
    for (auto& b : out)
        if (b == std::byte{0xFF}) b = std::byte{0x7F};
    return out;
}

Blob jpeg(uint32_t seed, std::size_t scan_bytes, bool thumbnail, std::size_t restart_every) {
    Writer w;
    jpeg_into(w, seed, scan_bytes, thumbnail, restart_every);
    return w.out;
}

Blob png(uint32_t seed, std::size_t data_bytes) {
    Writer w;
    w.text("\x89PNG\r\n\x1a\n");
    Writer ihdr;
    ihdr.be32(16);
    ihdr.be32(16);
    ihdr.text(std::string_view("\x08\x02\x00\x00\x00", 5));
    png_chunk(w, "IHDR", ihdr.out);
    // The chunk's framing and CRC are valid, but its content is random and no zlib stream, so the
    // picture can't be decoded.
    png_chunk(w, "IDAT", random_bytes(seed, data_bytes));
    png_chunk(w, "IEND", {});
    return w.out;
}

Blob gif(uint32_t seed, std::size_t data_bytes) {
    Writer w;
    w.text("GIF89a");
    w.le16(16);
    w.le16(16);
    w.byte(0x80);  // a global colour table of two entries
    w.byte(0);
    w.byte(0);
    w.text(std::string_view("\0\0\0\xff\xff\xff", 6));
    w.text(std::string_view("\x21\xF9\x04\x00\x00\x00\x00\x00", 8));
    w.text(std::string_view("\x2C\0\0\0\0\x10\0\x10\0\0", 10));
    w.byte(2);
    const Blob data = random_bytes(seed, data_bytes);
    // GIF data is cut into sub-blocks of at most 255 bytes, each led by its size: 600 bytes become
    // 255, 255 and 90. The zero byte after the loop ends the chain.
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - i);
        w.byte(static_cast<unsigned>(n));
        w.out.insert(w.out.end(), data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    w.byte(0);
    w.byte(0x3B);
    return w.out;
}

Blob bmp(int width, int height) {
    Writer w;
    // Rows are padded to a multiple of four bytes: a width of 10 needs 30 bytes and gets (240 +
    // 31) / 32 * 4 = 32.
    const auto row = static_cast<uint32_t>((width * 24 + 31) / 32 * 4);
    const uint32_t pixels = row * static_cast<uint32_t>(height);
    w.text("BM");
    w.le32(54 + pixels);
    w.le32(0);
    w.le32(54);
    w.le32(40);
    w.le32(static_cast<uint32_t>(width));
    w.le32(static_cast<uint32_t>(height));
    w.le16(1);
    w.le16(24);
    w.le32(0);
    w.le32(pixels);
    w.le32(2835);
    w.le32(2835);
    w.le32(0);
    w.le32(0);
    w.blob(random_bytes(static_cast<uint32_t>(width), pixels));
    return w.out;
}

Blob wav(uint32_t seed, std::size_t sample_bytes) {
    Writer w;
    w.text("RIFF");
    // The RIFF size leaves out its own first eight bytes: 4 for WAVE, 24 for the fmt chunk and 8
    // for the data header make 36.
    w.le32(static_cast<uint32_t>(36 + sample_bytes));
    w.text("WAVEfmt ");
    w.le32(16);
    w.le16(1);
    w.le16(1);
    w.le32(8000);
    w.le32(16000);
    w.le16(2);
    w.le16(16);
    w.text("data");
    w.le32(static_cast<uint32_t>(sample_bytes));
    w.blob(random_bytes(seed, sample_bytes));
    return w.out;
}

Blob pdf(uint32_t seed, std::size_t stream_bytes) {
    Writer w;
    w.text("%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(stream_bytes) + " >>\nstream\n");
    w.blob(noise(seed, stream_bytes));
    w.text("\nendstream\nendobj\n");
    // The offset is taken before the table is written, because startxref must point at the word
    // xref. The object's entry of 9 is the length of the first line with its newline.
    const std::size_t xref = w.size();
    w.text("xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \ntrailer\n<< /Size 2 >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n");
    return w.out;
}

Blob sqlite(uint32_t pages) {
    Writer w;
    w.text(std::string_view("SQLite format 3\0", 16));
    w.be16(1024);
    w.byte(1);
    w.byte(1);
    w.byte(0);
    w.byte(64);
    w.byte(32);
    w.byte(32);
    w.be32(7);       // change counter
    w.be32(pages);   // page count
    while (w.size() < 92) w.byte(0);
    // SQLite trusts the page count in the header only when this number equals the change counter,
    // so both are 7.
    w.be32(7);       // valid for
    w.be32(3045000);
    // Fills the file up to whole pages. At least one page is needed, since zero would cut away the
    // header too.
    w.out.resize(std::size_t{1024} * pages, std::byte{0x11});
    return w.out;
}

Blob zip(uint32_t seed, const std::vector<std::string>& names, std::size_t entry_bytes) {
    // Local entries go to w while their directory records gather in central, which is appended
    // after the last entry. Both records of an entry must agree on CRC, sizes and name.
    Writer w, central;
    uint32_t n = 0;
    for (const std::string& name : names) {
        const Blob data = name == "mimetype" ? Blob{} : random_bytes(seed + n, entry_bytes);
        Blob content = data;
        if (name == "mimetype") {
            const std::string_view mime = "application/vnd.oasis.opendocument.text";
            for (char c : mime) content.push_back(static_cast<std::byte>(c));
        }
        const uint32_t sum = crc(content.data(), content.size());
        // Taken before the local header is written, since the directory record points at that
        // header's signature.
        const auto offset = static_cast<uint32_t>(w.size());
        w.le32(0x04034b50);
        w.le16(20);
        w.le16(0);
        w.le16(0);
        w.le32(0);
        w.le32(sum);
        w.le32(static_cast<uint32_t>(content.size()));
        w.le32(static_cast<uint32_t>(content.size()));
        w.le16(static_cast<unsigned>(name.size()));
        w.le16(0);
        w.text(name);
        w.blob(content);
        central.le32(0x02014b50);
        central.le16(20);
        central.le16(20);
        central.le16(0);
        central.le16(0);
        central.le32(0);
        central.le32(sum);
        central.le32(static_cast<uint32_t>(content.size()));
        central.le32(static_cast<uint32_t>(content.size()));
        central.le16(static_cast<unsigned>(name.size()));
        central.le16(0);
        central.le16(0);
        central.le16(0);
        central.le16(0);
        central.le32(0);
        central.le32(offset);
        central.text(name);
        ++n;
    }
    const auto directory = static_cast<uint32_t>(w.size());
    w.blob(central.out);
    w.le32(0x06054b50);
    w.le16(0);
    w.le16(0);
    w.le16(n);
    w.le16(n);
    w.le32(static_cast<uint32_t>(central.size()));
    w.le32(directory);
    w.le16(0);
    return w.out;
}

Blob mp4(uint32_t seed, std::size_t media_bytes, const char brand[4]) {
    Writer w;
    // A box size includes its own eight-byte header: 8 plus brand, version and one compatible
    // brand of 4 bytes each is 20.
    w.be32(20);
    w.text("ftyp");
    w.text(std::string_view(brand, 4));
    w.be32(0);
    w.text("isom");
    const Blob movie = random_bytes(seed, 200);
    w.be32(static_cast<uint32_t>(8 + movie.size()));
    w.text("moov");
    w.blob(movie);
    w.be32(static_cast<uint32_t>(8 + media_bytes));
    w.text("mdat");
    w.blob(random_bytes(seed + 1, media_bytes));
    return w.out;
}

Blob ogg(uint32_t seed, int pages) {
    // Ogg's own CRC, as the format defines it.
    std::array<uint32_t, 256> table{};
    // Ogg's CRC runs from the highest bit down, unlike zlib's reflected one, so crc() can't be
    // used and a table is built here.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    Writer w;
    for (int p = 0; p < pages; ++p) {
        const std::size_t at = w.size();
        w.text("OggS");
        w.byte(0);
        // The first page is flagged 2 and the last 4; a single page counts as the first.
        w.byte(p == 0 ? 2 : (p == pages - 1 ? 4 : 0));
        w.le64(static_cast<uint64_t>(p));
        w.le32(1234);
        w.le32(static_cast<uint32_t>(p));
        w.le32(0);
        w.byte(4);
        for (int s = 0; s < 4; ++s) w.byte(255);
        w.blob(random_bytes(seed + static_cast<uint32_t>(p), 4 * 255));
        uint32_t sum = 0;
        for (std::size_t i = at; i < w.size(); ++i)
            sum = (sum << 8) ^ table[((sum >> 24) ^ std::to_integer<uint32_t>(w.out[i])) & 0xFF];
        // The checksum is computed with its own field at zero and then stored at offset 22, after
        // 4 + 1 + 1 + 8 + 4 + 4 bytes of the page.
        w.put_le32(at + 22, sum);
    }
    return w.out;
}

Blob tiff(uint32_t seed, std::size_t strip_bytes) {
    Writer w;
    w.text("II");
    w.le16(42);
    w.le32(8);
    // One directory: width, height, strip offset and size.
    w.le16(4);
    const auto entry = [&](unsigned tag, unsigned type, uint32_t count, uint32_t value) {
        w.le16(tag);
        w.le16(type);
        w.le32(count);
        w.le32(value);
    };
    // The strip follows the header, the entry count, four entries of 12 bytes and the offset of
    // the next directory: 8 + 2 + 48 + 4 = 62.
    const uint32_t strip = 8 + 2 + 4 * 12 + 4;
    entry(256, 4, 1, 16);
    entry(257, 4, 1, 16);
    entry(273, 4, 1, strip);
    entry(279, 4, 1, static_cast<uint32_t>(strip_bytes));
    w.le32(0);
    w.blob(random_bytes(seed, strip_bytes));
    return w.out;
}

Blob seven_zip(uint32_t seed, std::size_t packed_bytes) {
    Writer w;
    w.text(std::string_view("7z\xBC\xAF\x27\x1C\x00\x04", 8));
    w.le32(0);
    const Blob header = random_bytes(seed + 9, 40);
    w.le64(packed_bytes);
    w.le64(header.size());
    w.le32(crc(header.data(), header.size()));
    // This checksum covers the 20 bytes from offset 12 (two 64-bit numbers and the header's CRC),
    // so it replaces the zero only after they are written.
    w.put_le32(8, crc(w.out.data() + 12, 20));
    w.blob(random_bytes(seed, packed_bytes));
    w.blob(header);
    return w.out;
}

Blob rar5(uint32_t seed, std::size_t packed_bytes) {
    Writer w;
    w.text(std::string_view("Rar!\x1A\x07\x01\x00", 8));
    const auto block = [&](const Blob& fields, const Blob& data) {
        // CRC32, header size (one byte: these stay under 128), the fields.
        Writer h;
        h.byte(static_cast<unsigned>(fields.size()));
        h.blob(fields);
        // The CRC covers the size byte and the fields; the data area after them is left out.
        w.le32(crc(h.out.data(), h.size()));
        w.blob(h.out);
        w.blob(data);
    };
    block({std::byte{1}, std::byte{0}, std::byte{0}}, {});                       // main archive header
    const Blob data = random_bytes(seed, packed_bytes);
    Writer file;
    file.byte(2);                   // file header
    file.byte(2);                   // a data area follows
    // The size is stored seven bits at a time, low part first, with the top bit saying that
    // another byte follows: 1000 becomes E8 07. Two bytes reach up to 16383.
    file.byte(static_cast<unsigned>(0x80 | (packed_bytes & 0x7F)));
    file.byte(static_cast<unsigned>(packed_bytes >> 7));
    block(file.out, data);
    block({std::byte{5}, std::byte{0}, std::byte{0}}, {});                       // end of archive
    return w.out;
}

Blob mp3(uint32_t seed, int frames) {
    Writer w;
    w.text("ID3");
    w.byte(3);
    w.byte(0);
    w.byte(0);
    w.text(std::string_view("\0\0\0\x14", 4));  // 20 bytes of tag
    w.blob(noise(seed, 20));
    for (int f = 0; f < frames; ++f) {
        w.text(std::string_view("\xFF\xFB\x90\x00", 4));   // MPEG-1 layer 3, 128 kbit/s, 44.1 kHz: 417 bytes
        // With the four header bytes this fills the 417 of a frame. Noise holds no 0xFF, so no
        // false frame start appears inside the body.
        w.blob(noise(seed + static_cast<uint32_t>(f) + 1, 413));
    }
    return w.out;
}

}  // namespace tallowin::carve::samples
