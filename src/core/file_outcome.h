#pragma once
// What became of one file of an undelete or a wipe. The engines return it,
// log it through `log_outcome`, and the commands and front ends read it for
// their summaries and exit status.
#include <cstdint>
#include <string>

#include "core/session.h"

namespace tallowin {

enum class FileAction { recovery, wipe };

enum class OutcomeKind {
    whole,       // recovered byte for byte, or wiped
    incomplete,  // recovered, but with zeros where content could not be had
    not_done,    // nothing (or a part cut by a write error, kept as "NAME.part") was done; `reason` says why
    stopped,     // Stop cut the copy short; what was copied is kept as "NAME.part"
    // Copied whole, but the scan rated the content overwritten: the file
    // holds what lies in its clusters now, other files' bytes.
    overwritten,
};

// Why an incomplete copy ended before the file's size.
enum class Shortfall { none, volume_ended, run_list_ended };

struct FileOutcome {
    FileAction action = FileAction::recovery;
    OutcomeKind kind = OutcomeKind::not_done;
    // The output file a recovery created (its real name after numbering), or
    // the finding's name for a wipe; a folder that could not be made.
    std::string target;
    int64_t bytes_written = 0;
    int64_t expected_bytes = 0;
    int64_t unreadable_clusters = 0;
    int64_t undecodable_units = 0;
    std::string unit_error;  // what was wrong with the first undecodable unit
    Shortfall shortfall = Shortfall::none;
    // For not_done: the reason in the log's words, empty when the volume
    // layer has already said it; the system's errno behind it, 0 when none.
    std::string reason;
    int error_number = 0;
    // A wipe refused before it wrote anything.
    bool nothing_written = false;
    // A recovery left alone: the file was already in the target, whole.
    bool skipped_existing = false;
    // The NTFS wipe's success line ends in " ." after the name.
    std::string line_end;
    // Said in brackets after the target of a recovery's line, whatever its
    // kind: what became of the name on the way (shortened to fit).
    std::string note;

    bool done_whole() const { return kind == OutcomeKind::whole; }
};

// A file done whole, or, with `stopped`, one that Stop interrupted.
FileOutcome finished(FileAction action, std::string target, bool stopped = false);

// An outcome of nothing done, for the reason given.
FileOutcome not_done(FileAction action, std::string target, std::string reason, int error_number = 0);

// The outcome of a copy from what it wrote and met on the way: a write
// error, a stop before the end, units or clusters written as zeros, or an
// early end.
struct CopyTally {
    int64_t written = 0;
    int64_t unreadable_clusters = 0;
    int64_t undecodable_units = 0;
    std::string unit_error;
    std::string write_error;
    int write_errno = 0;
    Shortfall shortfall_kind = Shortfall::volume_ended;  // what ended a copy short of its size
};
FileOutcome copy_outcome(const Session& session, const CopyTally& tally, int64_t size, std::string target);

// The result line of an outcome in the current language; empty when there
// is nothing to add to what the volume layer logged.
std::string outcome_line(const Session& session, const FileOutcome& outcome);

// Why an outcome is not whole, in English for scripts: what an incomplete
// copy lacks, why nothing was done, or "stopped"; empty for a whole file
// and for a failure the volume layer has already described. The note
// follows, after "; " when there is a reason.
std::string outcome_reason(const FileOutcome& outcome);

// Writes the result line, if any, to the log.
void log_outcome(Session& session, const FileOutcome& outcome);

// Whether a wipe outcome took the finding off the volume: a stopped wipe
// stops after its write.
bool wipe_took_effect(const FileOutcome& outcome);

}  // namespace tallowin
