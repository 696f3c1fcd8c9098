#include "ntfs/lznt1.h"

#include <algorithm>
#include <cstring>

namespace tallowin {
namespace {

Lznt1Result refuse(std::string why) { return {false, 0, std::move(why)}; }

// One compressed chunk body into `out` (at most 4096 bytes); the bytes
// decoded, or nothing with `error` set.
bool decode_chunk(Bytes body, MutableBytes out, std::size_t& produced, std::string& error) {
    std::size_t in = 0;
    std::size_t at = 0;
    while (in < body.size()) {
        const uint8_t flags = u8(body, in++);
        for (int bit = 0; bit < 8 && in < body.size(); ++bit) {
            if ((flags >> bit & 1) == 0) {
                if (at >= out.size()) return error = "a chunk decodes to more than its room", false;
                out[at++] = body[in++];
                continue;
            }
            if (!fits(body.size(), in, 2)) return error = "a back reference is cut by the chunk's end", false;
            const uint16_t token = u16le(body, in);
            in += 2;
            if (at == 0) return error = "a back reference before any byte of the chunk", false;
            // The more of the chunk is decoded, the more bits the displacement takes.
            unsigned length_bits = 12;
            for (std::size_t p = at - 1; p >= 0x10; p >>= 1) --length_bits;
            const std::size_t length = (token & ((1u << length_bits) - 1)) + lznt1::kMinMatch;
            const std::size_t displacement = (static_cast<std::size_t>(token) >> length_bits) + 1;
            if (displacement > at) return error = "a back reference to before the chunk's start", false;
            if (length > out.size() - at) return error = "a chunk decodes to more than its room", false;
            // Byte by byte: a reference may overlap what it produces.
            for (std::size_t i = 0; i < length; ++i, ++at) out[at] = out[at - displacement];
        }
    }
    produced = at;
    return true;
}

}  // namespace

Lznt1Result lznt1_decompress(Bytes input, MutableBytes output) {
    std::size_t in = 0;
    std::size_t out = 0;
    std::size_t filled = 0;
    while (fits(input.size(), in, lznt1::kChunkHeaderSize)) {
        const uint16_t header = u16le(input, in);
        if (header == 0) break;
        if ((header & lznt1::kSignatureMask) != lznt1::kSignature)
            return refuse("a chunk header without the LZNT1 signature");
        const std::size_t body_size = static_cast<std::size_t>(header & lznt1::kBodySizeMask) + 1;
        in += lznt1::kChunkHeaderSize;
        if (!fits(input.size(), in, body_size)) return refuse("a chunk reaches past the compressed data");
        const Bytes body = input.subspan(in, body_size);
        in += body_size;
        // Chunks start on 4096-byte steps of the output.
        if (out >= output.size()) return refuse("more chunks than the output holds");
        MutableBytes room = output.subspan(out, std::min(lznt1::kChunkOutput, output.size() - out));
        std::size_t produced = 0;
        if ((header & lznt1::kCompressedFlag) == 0) {
            if (body.size() > room.size()) return refuse("a stored chunk does not fit in the output");
            std::memcpy(room.data(), body.data(), body.size());
            produced = body.size();
        } else {
            std::string error;
            if (!decode_chunk(body, room, produced, error)) return refuse(error);
        }
        // A short chunk that more chunks follow leaves zeros up to the next step.
        std::fill(room.begin() + static_cast<std::ptrdiff_t>(produced), room.end(), std::byte{0});
        filled = out + produced;
        out += lznt1::kChunkOutput;
    }
    return {true, filled, {}};
}

}  // namespace tallowin
