#pragma once
// What every format's validator is: a walker over one candidate's bytes that
// keeps its small state while the deep pass hands it block after block, and
// says what it wants next. Positions are counted from the candidate's first
// byte. The driver (carve_search.cpp) meets the wants from the pass's own
// blocks, so no candidate is read twice while the pass runs.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "disk/le.h"

namespace tallowin::carve {

// The most bytes one `bytes` want may ask for at once.
inline constexpr int64_t kMaxNeed = int64_t{64} << 10;
// How far a want may reach back before the piece last handed: a scan may
// keep the last few bytes of a piece for a signature that a block's end
// cuts in two.
inline constexpr int64_t kReachBack = 64;

struct Want {
    enum Kind : uint8_t {
        bytes,   // exactly [at, at + length), handed in one piece
        scan,    // whatever follows `at`, in pieces as they come
        ended,   // the structure is whole: the file is `at` bytes long
        broken,  // the structure breaks at `at`: what lies before it is sound
        later,   // the extent needs bytes out of order: resolved after the pass
    };
    Kind kind = broken;
    int64_t at = 0;
    int64_t length = 0;

    static Want need(int64_t at, int64_t length) { return {bytes, at, length}; }
    static Want scan_from(int64_t at) { return {scan, at, 0}; }
    static Want end(int64_t length) { return {ended, length, 0}; }
    static Want cut(int64_t good) { return {broken, good, 0}; }
    static Want not_this() { return {broken, 0, 0}; }
    static Want after_pass() { return {later, 0, 0}; }
    bool open() const { return kind == bytes || kind == scan; }
};

// Reads up to `count` bytes at candidate position `at` after the pass;
// returns how many it got (fewer at the volume's end or on a failed read).
using CandidateReader = std::function<int64_t(int64_t at, std::byte* into, int64_t count)>;

class Walker {
public:
    virtual ~Walker() = default;
    // The first want, before any byte is seen.
    virtual Want first() = 0;
    // The bytes of the last want: for `bytes` exactly its range, for `scan`
    // any non-empty piece that begins at `at`. Every answer wants bytes
    // after the last want's position (or at most kReachBack before the end
    // of the piece handed), or ends the walk.
    virtual Want take(int64_t at, Bytes data) = 0;
    // The volume ended (or the pass stopped) with `available` bytes of the
    // candidate seen and the want `open` unmet. What a scan passed was
    // sound up to the end (a scan may have kept its last bytes back for a
    // mark cut in two); a structure wanted whole is not there.
    virtual Want at_end(int64_t available, const Want& open) {
        return Want::cut(open.kind == Want::scan ? available : std::min(open.at, available));
    }
    // For a `later` walk: the extent, reading what it needs.
    virtual Want resolve(const CandidateReader&) { return Want::not_this(); }
    // The extension the finding gets; may change as the walk learns more
    // (a ZIP's first name, an MP4's brand).
    virtual std::string_view ext() const = 0;
};

struct Format {
    // Every extension the format's findings can get, the first one the
    // format's own.
    std::span<const std::string_view> exts;
    // The bytes a signature may begin with: the driver looks only at the
    // sectors that begin with one of them.
    std::string_view first_bytes;
    // Whether a sector (at least its first bytes: `sector` may be shorter at
    // the volume's end) looks like the format's beginning.
    bool (*matches)(Bytes sector);
    std::unique_ptr<Walker> (*make)();
};

// Every format, in the order the option lists their types.
std::span<const Format* const> formats();

// The formats' own entries, one per file.
extern const Format kJpegFormat, kPngFormat, kGifFormat, kBmpFormat, kTiffFormat, kPdfFormat, kZipFormat,
    kMp4Format, kRiffFormat, kMp3Format, kOggFormat, kSqliteFormat, kSevenZipFormat, kRarFormat;

// The byte at `i`, or 0 past the end (the rule of the field readers in le.h).
inline uint8_t byte_at(Bytes data, std::size_t i) { return i < data.size() ? std::to_integer<uint8_t>(data[i]) : 0; }

// Whether `data` begins with `text`.
inline bool starts_with(Bytes data, std::string_view text) {
    if (data.size() < text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (byte_at(data, i) != static_cast<uint8_t>(text[i])) return false;
    return true;
}

// CRC-32 (zlib's) over `data`, continuing `crc`.
uint32_t crc32_of(Bytes data, uint32_t crc = 0);

}  // namespace tallowin::carve
