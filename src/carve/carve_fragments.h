#pragma once
// The second piece of a JPEG whose entropy-coded data breaks at a cluster
// boundary: among the next free clusters, the first whose bytes go on as
// entropy-coded data and reach EOI.
#include <cstdint>
#include <functional>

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
    // Whether a volume byte may hold the second piece (free, unclaimed,
    // inside no other finding).
    std::function<bool(int64_t)> usable;
    // Reads volume bytes; returns how many it got.
    CandidateReader read;
};

// `start` is the file's volume byte, `broken_at` how far its structure is
// sound, `scan_start` where the broken scan's data began (from the start).
SecondPiece find_second_piece(const FragmentSearch& search, int64_t start, int64_t broken_at, int64_t scan_start);

}  // namespace tallowin::carve
