#pragma once
// What a recover or a wipe did, read from the per-file outcomes: an end
// summary on standard error and, for scripts, one JSON object per file with
// the summary as the last object; and the exit status the run ends with.
#include <chrono>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <unordered_map>

#include "commands/workspace.h"

namespace tallowin {

struct BatchTally {
    int64_t whole = 0;
    int64_t incomplete = 0;
    int64_t failed = 0;
    int64_t interrupted = 0;
    int64_t overwritten = 0;  // copied whole from clusters the scan rated overwritten
    int64_t skipped = 0;      // already recovered whole (--skip-existing)
    int64_t not_reached = 0;  // chosen, but the run ended before them
    int64_t bytes_written = 0;
    double seconds = 0;
    // What the scanned sources hold and what their volumes need: less held
    // than needed when a source was cut short.
    int64_t source_bytes = 0;
    int64_t volume_bytes = 0;
};

BatchTally tally_batch(const std::vector<BatchResult>& results, int64_t chosen, std::chrono::steady_clock::duration time);

// "whole", "incomplete", "failed", "interrupted", "overwritten" or "skipped".
const char* outcome_word(const FileOutcome& outcome);

// One line: "Recovered 3 files whole, 1 incomplete, 0 failed, 0 interrupted;
// 12,345 bytes written in 0.21 s" (for a wipe, "Wiped ...").
void print_summary(std::ostream& out, FileAction action, const BatchTally& tally);

// A chosen row as the listing showed it, taken before the run: a wipe
// takes the names of the findings it wipes off the list.
struct ChosenRow {
    int32_t number = -1;  // the "#" column
    std::string name;
    std::string path;
};
using ChosenRows = std::unordered_map<int32_t, ChosenRow>;  // by index into FoundFiles
ChosenRows describe_rows(const Session& session, const std::vector<int32_t>& rows);

// One object per line: each file's number, name, target, outcome, bytes and
// reason, then {"summary": {...}}.
// Each file's hash under its kind's name ("sha256": "..."), for recover --hash.
struct ResultHashes {
    std::string key;
    std::map<int32_t, std::string> values;  // by index into FoundFiles
};

void print_results_json(std::ostream& out, const ChosenRows& rows, const std::vector<BatchResult>& results,
                        const BatchTally& tally, const ResultHashes* hashes = nullptr);

// The end of a recover or a wipe begun at `start` over `chosen` rows: the
// summary on standard error, the JSON lines on standard output when `json`,
// and the exit status: `scan_status`, made kExitIncomplete when a file did
// not come back whole or the JSON could not be written, kExitInterrupted
// after Ctrl-C.
int finish_batch(const Workspace& workspace, const ChosenRows& rows, std::size_t chosen, FileAction action, bool json,
                 int scan_status, std::chrono::steady_clock::time_point start, const ResultHashes* hashes = nullptr);

}  // namespace tallowin
