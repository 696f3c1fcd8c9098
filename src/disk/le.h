#pragma once
// Bounds-checked little-endian field readers over on-disk bytes. A field that
// does not lie wholly inside the bytes reads as 0; callers that must tell a
// short structure from a zero field check `fits` first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tallowin {

using Bytes = std::span<const std::byte>;
using MutableBytes = std::span<std::byte>;

// True when `size` bytes at `offset` lie inside a buffer of `length` bytes.
// Written in subtraction form so that no sum can overflow.
constexpr bool fits(std::size_t length, std::size_t offset, std::size_t size) {
    return offset <= length && size <= length - offset;
}
constexpr bool fits(Bytes bytes, std::size_t offset, std::size_t size) { return fits(bytes.size(), offset, size); }

// The sub-span of `size` bytes at `offset`, or an empty span when it does not fit.
constexpr Bytes slice(Bytes bytes, std::size_t offset, std::size_t size) {
    return fits(bytes, offset, size) ? bytes.subspan(offset, size) : Bytes{};
}
constexpr Bytes slice_from(Bytes bytes, std::size_t offset) {
    return offset <= bytes.size() ? bytes.subspan(offset) : Bytes{};
}

template <typename T>
constexpr T read_le(Bytes bytes, std::size_t offset) {
    if (!fits(bytes, offset, sizeof(T))) return 0;
    uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<uint64_t>(std::to_integer<uint8_t>(bytes[offset + i])) << (8 * i);
    return static_cast<T>(value);
}

constexpr uint8_t u8(Bytes bytes, std::size_t offset) { return read_le<uint8_t>(bytes, offset); }
constexpr int8_t s8(Bytes bytes, std::size_t offset) { return static_cast<int8_t>(u8(bytes, offset)); }
constexpr uint16_t u16le(Bytes bytes, std::size_t offset) { return read_le<uint16_t>(bytes, offset); }
constexpr uint32_t u32le(Bytes bytes, std::size_t offset) { return read_le<uint32_t>(bytes, offset); }
constexpr uint64_t u64le(Bytes bytes, std::size_t offset) { return read_le<uint64_t>(bytes, offset); }
constexpr int64_t s64le(Bytes bytes, std::size_t offset) { return static_cast<int64_t>(u64le(bytes, offset)); }

// Big-endian fields, for the formats that store them so (PNG, JPEG, MP4,
// SQLite, a TIFF in "MM" order); the same bounds rule as above.
template <typename T>
constexpr T read_be(Bytes bytes, std::size_t offset) {
    if (!fits(bytes, offset, sizeof(T))) return 0;
    uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = (value << 8) | std::to_integer<uint8_t>(bytes[offset + i]);
    return static_cast<T>(value);
}

constexpr uint16_t u16be(Bytes bytes, std::size_t offset) { return read_be<uint16_t>(bytes, offset); }
constexpr uint32_t u32be(Bytes bytes, std::size_t offset) { return read_be<uint32_t>(bytes, offset); }
constexpr uint64_t u64be(Bytes bytes, std::size_t offset) { return read_be<uint64_t>(bytes, offset); }

template <typename T>
constexpr void write_le(MutableBytes bytes, std::size_t offset, T value) {
    if (!fits(bytes.size(), offset, sizeof(T))) return;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[offset + i] = static_cast<std::byte>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
}

inline Bytes as_bytes_of(const void* data, std::size_t size) {
    return {static_cast<const std::byte*>(data), size};
}

}  // namespace tallowin
