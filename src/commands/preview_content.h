#pragma once
// What the preview pane shows of a finding's recovered bytes: a picture
// (also the JPEG preview a camera raw file embeds), the first page of a PDF,
// the beginning of a text, or a hex and character view of the first bytes.
// The window draws it; the choice and the decoding are made here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

enum class PreviewKind { none, picture, pdf, text, hex };

inline constexpr std::size_t kPreviewTextBytes = 64 * 1024;  // the part of a text shown
inline constexpr std::size_t kPreviewHexBytes = 4 * 1024;    // the part shown as hex

struct PreviewContent {
    PreviewKind kind = PreviewKind::none;
    // picture: the bytes of the picture (for a raw file, its embedded JPEG);
    // pdf: the whole file.
    std::span<const std::byte> bytes;
    // text: the beginning as UTF-8; hex: the dump, one line per 16 bytes.
    std::string text;
    // text: what it was read as ("UTF-8", "UTF-16LE", "UTF-16BE", "Windows-1252").
    std::string encoding;
    // A picture the window could not decode falls back to this dump.
    std::string fallback_hex;
};

// The preview of `bytes`, the recovered content of a file named `name`.
// Nothing (kind none) for no bytes. `bytes` must outlive the result.
PreviewContent make_preview(std::string_view name, std::span<const std::byte> bytes);

// The largest JPEG a camera raw file (CR2, NEF, ARW, DNG: TIFF structures)
// embeds, found through its image directories and their sub-directories;
// nullopt when there is none. Every offset is checked against the bytes.
std::optional<std::span<const std::byte>> embedded_jpeg(std::span<const std::byte> bytes);

// Offsets, the bytes in hex and as characters (a dot for anything not
// printable ASCII), 16 to a line, of at most `limit` bytes.
std::string hex_view(std::span<const std::byte> bytes, std::size_t limit = kPreviewHexBytes);

// The text of `bytes` as UTF-8 when they look like text (a byte-order mark,
// valid UTF-8, UTF-16 by its zero bytes, or Windows-1252 with few control
// characters), cut to `limit` bytes on a character boundary; nullopt for
// binary content.
std::optional<std::string> text_of(std::span<const std::byte> bytes, std::string& encoding,
                                   std::size_t limit = kPreviewTextBytes);

}  // namespace tallowin
