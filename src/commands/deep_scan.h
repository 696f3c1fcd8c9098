#pragma once
// The deep scan of a drive: after its normal scan, one sequential pass over
// the whole volume in large blocks, each handed to the engine's searcher
// (an earlier file system's records and folders) and to the carver, which
// then turn what they saw into findings.
#include <cstdint>
#include <span>
#include <string>

#include "core/deep_search.h"
#include "core/session.h"

namespace tallowin {

inline constexpr int64_t kDeepBlockBytes = int64_t{4} << 20;
// A block whose read fails is read again in pieces of this size, so that a
// bad sector costs its piece, not the whole block.
inline constexpr int64_t kDeepRetryBytes = int64_t{64} << 10;

struct DeepPassResult {
    int64_t volume_bytes = 0;   // what the pass covers
    int64_t bytes_read = 0;     // what it read; the holes of a sparse image are not read
    int64_t failed_bytes = 0;   // what could not be read, handed on as zeros
    int64_t failed_pieces = 0;  // the pieces of kDeepRetryBytes that failed
    bool stopped = false;       // Stop ended the pass before the volume's end
};

// Reads the first `volume_bytes` of the drive at CurrentDrive once, in
// ascending order and in blocks of kDeepBlockBytes, and hands each block to
// every searcher. Asks the source to read the next block ahead while the
// searchers work on the current one. Reports its progress to the host
// (position, and the line of deep_progress_text) and pumps between blocks.
// Finishes no searcher.
DeepPassResult run_deep_pass(Session& session, std::span<DeepSearcher* const> searchers, int64_t volume_bytes);

// "Deep scan: %1 of %2 read, %3/s, %4 left" in the session's language.
std::string deep_progress_text(const Session& session, int64_t done, int64_t total, double seconds);

// The deep scan of the drive at CurrentDrive, after its normal scan: the
// engine's searcher for its file system and the carver (unless the session's
// options leave it out), one pass, then their finish in that order, each
// claiming the bytes of its findings before the next. Logs what it added.
// Returns the pass's figures.
DeepPassResult deep_scan_drive(Session& session);

}  // namespace tallowin
