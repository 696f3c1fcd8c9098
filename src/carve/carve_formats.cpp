/*
 * Gathers the carver's file formats into one table and computes CRC-32 through zlib over data of
 * any length.
 */
#include <zlib.h>

#include "carve/carve_walker.h"

namespace tallowin::carve {

std::span<const Format* const> formats() {
    static const Format* const all[] = {&kJpegFormat, &kPngFormat, &kGifFormat, &kBmpFormat, &kTiffFormat,
                                        &kPdfFormat, &kZipFormat, &kMp4Format, &kRiffFormat, &kMp3Format,
                                        &kOggFormat, &kSqliteFormat, &kSevenZipFormat, &kRarFormat};
    return all;
}

// `crc` is the running value, so data may come in pieces by passing the last result back in; empty
// data returns it unchanged.
uint32_t crc32_of(Bytes data, uint32_t crc) {
    // zlib takes lengths as uInt: a longer piece goes in parts.
    while (!data.empty()) {
        const std::size_t part = std::min<std::size_t>(data.size(), std::size_t{1} << 30);
        crc = static_cast<uint32_t>(
            ::crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(part)));
        data = data.subspan(part);
    }
    return crc;
}

}  // namespace tallowin::carve
