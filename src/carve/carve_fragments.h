#pragma once
// The second piece of a JPEG whose entropy-coded data breaks at a cluster
// boundary: among the next free clusters, the first whose bytes go on as
// entropy-coded data and reach EOI.
#include <cstdint>
#include <functional>
#include <vector>

#include "carve/carve_walker.h"

namespace tallowin::carve {

struct SecondPiece {
    int64_t first_length = 0;  // the first piece's length from the file's start
    int64_t offset = 0;        // the second piece's volume byte, 0 for none
    int64_t length = 0;
};

struct FragmentSearch {
    int64_t unit = 512;        // the boundary pieces lie on: a cluster, else a sector
    int64_t origin = 0;        // a volume byte on such a boundary
    int64_t units_ahead = 512; // how many boundaries after the break are tried
    int64_t volume_bytes = 0;
    // Whether a volume byte may hold the second piece: unclaimed and in no
    // finding placed before.
    std::function<bool(int64_t)> usable;
    // Whether it lies inside another candidate whose structure looked
    // whole. A piece the file's own tables decode to its last block wins
    // over that (a size field in a cut copy of a header proves little);
    // one that only passes the marker rules does not.
    std::function<bool(int64_t)> inside_other;
    // Reads volume bytes; returns how many it got.
    CandidateReader read;
};

// `start` is the file's volume byte, `broken_at` how far its structure is
// sound, `scan_start` where the broken scan's data began (from the start).
// `other_starts` are the volume bytes where other candidates begin before
// the break: another file's signature is the likeliest end of the first
// piece, so they are tried first, then the last boundaries before the break.
SecondPiece find_second_piece(const FragmentSearch& search, int64_t start, int64_t broken_at, int64_t scan_start,
                              const std::vector<int64_t>& other_starts = {});

}  // namespace tallowin::carve
