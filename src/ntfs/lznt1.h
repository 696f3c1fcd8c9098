#pragma once
// Decompression of LZNT1, the format of NTFS compression units: a series of
// chunks, each a 16-bit header (bits 0-11: body bytes - 1, bits 12-14: the
// signature 3, bit 15: compressed) and a body that decodes to at most 4096
// bytes. A body that is not compressed is copied as it is; a compressed body
// is groups of one flag byte and eight items, each a literal byte (flag bit
// clear) or a 16-bit back reference (flag bit set) whose split between
// displacement and length depends on how much of the chunk is decoded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "disk/le.h"

namespace tallowin {

namespace lznt1 {
inline constexpr std::size_t kChunkHeaderSize = 2;
inline constexpr std::size_t kChunkOutput = 4096;
inline constexpr uint16_t kBodySizeMask = 0x0FFF;
inline constexpr uint16_t kSignatureMask = 0x7000;
inline constexpr uint16_t kSignature = 0x3000;
inline constexpr uint16_t kCompressedFlag = 0x8000;
inline constexpr int kMinMatch = 3;
}  // namespace lznt1

struct Lznt1Result {
    bool ok = false;
    std::size_t produced = 0;  // bytes of the output the chunks filled
    std::string error;         // why the input was refused
};

// Decodes `input` into `output`. The stream ends at a chunk header of 0 or
// at the end of the input. Every chunk but the last fills 4096 bytes of the
// output; a chunk that decodes to fewer leaves zeros after it, which the
// caller provides by handing a zeroed output. Refused, with nothing promised
// about the output: a header whose signature is not 3, a body reaching past
// the input, a chunk decoding to more than 4096 bytes or past the output, a
// back reference to before the chunk's start, an item cut by the body's end.
Lznt1Result lznt1_decompress(Bytes input, MutableBytes output);

}  // namespace tallowin
