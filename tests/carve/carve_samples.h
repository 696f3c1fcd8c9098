#pragma once
// Small files of the carver's formats written by code, with the quirks the
// tests need (a thumbnail, restart markers, a bad CRC, a cut).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tallowin::carve::samples {

using Blob = std::vector<std::byte>;

// A baseline JPEG of about `scan_bytes` of entropy-coded data (0xFF
// stuffed, a restart marker every `restart_every` bytes when not 0), with
// an EXIF thumbnail (a JPEG of its own) inside APP1 when `thumbnail`.
Blob jpeg(uint32_t seed, std::size_t scan_bytes, bool thumbnail = false, std::size_t restart_every = 0);
Blob png(uint32_t seed, std::size_t data_bytes);
Blob gif(uint32_t seed, std::size_t data_bytes);
Blob bmp(int width, int height);
Blob wav(uint32_t seed, std::size_t sample_bytes);
Blob pdf(uint32_t seed, std::size_t stream_bytes);
Blob sqlite(uint32_t pages);
// A stored ZIP; `first_name` names its first entry ("mimetype" gets an
// OpenDocument text's type as its content).
Blob zip(uint32_t seed, const std::vector<std::string>& names, std::size_t entry_bytes);
Blob mp4(uint32_t seed, std::size_t media_bytes, const char brand[4] = "isom");
Blob ogg(uint32_t seed, int pages);
Blob tiff(uint32_t seed, std::size_t strip_bytes);
Blob seven_zip(uint32_t seed, std::size_t packed_bytes);
Blob rar5(uint32_t seed, std::size_t packed_bytes);
Blob mp3(uint32_t seed, int frames);

// Pseudo-random bytes with no 0xFF (filler that is no signature).
Blob noise(uint32_t seed, std::size_t size);

}  // namespace tallowin::carve::samples
