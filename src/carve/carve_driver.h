#pragma once
// The carver's candidates and how their walkers are fed: from the deep
// pass's blocks as they come (CandidateFeeder), or from a reader (walk_all,
// for a second piece after the pass and for tests that compare the two).
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "carve/carve_walker.h"

namespace tallowin::carve {

// A candidate whose walk is over: where it begins, how long its sound part
// is and whether that is the whole structure.
struct Carved {
    int64_t start = 0;
    int64_t length = 0;
    bool whole = false;
    std::string_view ext;
    const Format* format = nullptr;
    // JPEG: where the scan that broke began (-1: it did not break in a
    // scan), for the search of a second piece.
    int64_t scan_start = -1;
};

// Feeds every candidate from the blocks the pass hands over, in order.
class CandidateFeeder {
public:
    // `wanted` null means every format.
    explicit CandidateFeeder(std::vector<const Format*> formats);

    void search(int64_t offset, Bytes block);
    // Ends the walks still open: the volume (or what the pass saw of it)
    // ends at `seen_end`. The `later` walks resolve through `read`, which
    // reads volume bytes.
    std::vector<Carved> finish(const CandidateReader& read_volume);

private:
    struct Candidate {
        int64_t start = 0;
        const Format* format = nullptr;
        std::unique_ptr<Walker> walker;
        Want want;
        std::vector<std::byte> pending;
        int64_t pending_have = 0;
        int stalls = 0;
    };
    void advance(Candidate& c, int64_t offset, Bytes block);
    void answer(Candidate& c, const Want& next);
    void close(Candidate& c, const Want& last);

    std::vector<const Format*> by_first_byte_[256];
    std::vector<Candidate> open_;
    std::vector<Candidate> deferred_;
    std::vector<Carved> done_;
    int64_t seen_end_ = 0;
    std::vector<std::byte> tail_;
    int64_t tail_offset_ = 0;
};

// Walks `walker` over the bytes `read` gives (positions counted from the
// candidate's start), up to `limit` bytes; the last want.
Want walk_all(Walker& walker, const CandidateReader& read, int64_t limit);

}  // namespace tallowin::carve
