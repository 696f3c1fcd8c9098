#pragma once
// Copies a device or an image, failing or not, into a raw image file, in the
// way of the rescue tools: large reads first, and past a read error a skip
// ahead (twice as far at each error in a row) instead of a retry; then the
// skipped areas in smaller pieces; then the blocks that failed, sector by
// sector, and the sectors still unread again, a limited number of times. A
// sector is read at most once per pass, so at most 1 + retries times in a
// run. What could not be read stays zeros in the image and is listed in a
// plain-text map, from which a later run continues.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/platform.h"

namespace tallowin {

// The states of a map's ranges, by the characters the map file uses.
enum class RangeState : char {
    untried = '?',  // not read yet (or skipped past after an error)
    failed = '*',   // a read of the range failed: its sectors are still to be tried one by one
    bad = '-',      // sectors that failed alone
    copied = '+',   // read and written to the image
};

struct MapRange {
    int64_t start = 0;
    int64_t length = 0;
    RangeState state = RangeState::untried;
};

// Which bytes of a source are in the image and which are not: ranges in
// order that cover the whole source, neighbours of one state merged.
class RescueMap {
public:
    RescueMap() = default;
    explicit RescueMap(int64_t size);

    int64_t size() const { return size_; }
    const std::vector<MapRange>& ranges() const { return ranges_; }
    void mark(int64_t start, int64_t length, RangeState state);
    int64_t bytes(RangeState state) const;
    // The ranges in one of `states`, as they are now.
    std::vector<MapRange> with_state(std::initializer_list<RangeState> states) const;

    // The map file: comment lines, then "position size state" per range in
    // hexadecimal, as the rescue tools write them.
    std::string text(std::string_view source) const;
    // A map file read back; nullopt with `why` for one that is not a whole,
    // ordered map.
    static std::optional<RescueMap> parse(std::string_view text, std::string& why);

private:
    int64_t size_ = 0;
    std::vector<MapRange> ranges_;
};

struct ImagingOptions {
    int64_t block_bytes = int64_t{1} << 20;   // the reads of the first pass
    int64_t piece_bytes = int64_t{64} << 10;  // the skipped areas' reads
    int64_t sector_bytes = 512;               // the smallest read
    int64_t max_skip_bytes = int64_t{64} << 20;
    int retries = 2;  // passes over the failed and bad sectors, each read alone
};

struct ImagingProgress {
    int64_t total = 0;
    int64_t copied = 0;      // bytes in the image
    int64_t unreadable = 0;  // bytes whose reads failed so far
    int64_t pending = 0;     // bytes not tried yet
    double bytes_per_second = 0;
    double seconds_left = -1;  // -1 while no rate is known
    int pass = 1;              // 1 large reads, 2 skipped areas, 3 and on the retries
};

// What a front end sees of a run, and how it stops one.
class ImagingObserver {
public:
    virtual ~ImagingObserver() = default;
    virtual void progress(const ImagingProgress& /*now*/) {}
    virtual bool stop_requested() { return false; }
    // The map as it is now, to be kept: every five seconds or so, once the
    // image's data is on its disk, and at the end.
    // False when it could not be written, which ends the run.
    virtual bool keep_map(const RescueMap& /*map*/) { return true; }
};

enum class ImagingEnd { complete, stopped, target_full, write_failed, map_failed };

struct ImagingResult {
    ImagingEnd end = ImagingEnd::complete;
    int error = 0;  // the system's error code of a failed write
    int64_t copied = 0;
    int64_t unreadable = 0;
};

// The passes over `map`'s ranges that are not copied yet, from `source` into
// the file `target_fd` (already as long as the source; unwritten ranges read
// as zeros).
ImagingResult copy_readable(RawVolume& source, int target_fd, RescueMap& map, const ImagingOptions& options,
                            ImagingObserver& observer);

// A whole run as a front end asks for it.
struct ImagingRequest {
    std::string source;
    std::string target;
    std::string map;  // empty: the target's name with ".map" added
    bool resume = false;
    ImagingOptions options;
};

// Why a run did not start; the details are in the report's fields.
enum class ImagingRefusal {
    none,
    source_unreadable,  // detail: why
    target_on_source,   // the target lies on the disk being copied
    target_exists,      // a target (or its map) that is there already, without resume
    map_unusable,       // detail: why
    no_room,            // needed and free bytes
    target_unwritable,  // detail: why
};

struct ImagingReport {
    ImagingRefusal refusal = ImagingRefusal::none;
    std::string detail;
    std::string map_path;
    int64_t needed = 0;
    int64_t free = 0;
    ImagingResult result;
};

// Checks first (the source opens, the target is not on it, no file is
// replaced, the target's disk has room), then copies and keeps the map.
ImagingReport run_imaging(const ImagingRequest& request, ImagingObserver& observer);

}  // namespace tallowin
