#pragma once
// The files an undelete or a wipe works through, and what became of each.
#include <cstdint>
#include <vector>

#include "core/file_outcome.h"
#include "core/session.h"

namespace tallowin {

// What BatchTotal counts: bytes for an undelete (its progress is by bytes),
// files for a wipe.
enum class BatchMeasure { bytes, files };

// a + b, held at the int64 limits instead of overflowing: a finding's size
// is what its volume claims, and a damaged one may claim up to 2^63 - 1.
int64_t saturating_add(int64_t a, int64_t b);

// Puts every checked finding, visible or not, into BatchList in FoundFiles
// order, sums BatchTotal (saturating) and clears BatchDone.
void collect_batch(Session& session, BatchMeasure measure);

// One file of a run and its outcome.
struct BatchResult {
    int32_t index = 0;  // into FoundFiles
    FileOutcome outcome;
};

// True when the run reached all `expected` files and did each one whole.
bool batch_done_whole(const std::vector<BatchResult>& results, int64_t expected);

}  // namespace tallowin
