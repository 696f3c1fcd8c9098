/*
 * Reduces the result of copying or wiping one file to an outcome record, then words that record
 * for the log and for scripts. A copy's tally becomes a single kind by a fixed precedence, and the
 * texts are chosen from that kind and the details stored beside it. The log line carries a
 * translated prefix and names the target, while the reason for scripts is in English and leaves
 * the target out. Both take their wording for incomplete copies from the same helper, so the two
 * cannot disagree.
 */
#include "core/file_outcome.h"

#include "core/english_details.h"
#include "lang/window_text.h"
#include "core/services.h"

namespace tallowin {

FileOutcome finished(FileAction action, std::string target, bool stopped) {
    FileOutcome outcome;
    outcome.action = action;
    outcome.kind = stopped ? OutcomeKind::stopped : OutcomeKind::whole;
    outcome.target = std::move(target);
    return outcome;
}

FileOutcome not_done(FileAction action, std::string target, std::string reason, int error_number) {
    FileOutcome outcome;
    outcome.action = action;
    outcome.kind = OutcomeKind::not_done;
    outcome.target = std::move(target);
    outcome.reason = std::move(reason);
    outcome.error_number = error_number;
    return outcome;
}

// The first matching case decides the kind: a write error outranks a stop, and a stop outranks
// zeros or an early end. With 4096 of 8192 bytes written, a requested stop and two unreadable
// clusters, the kind is stopped, yet the cluster count is still stored.
FileOutcome copy_outcome(const Session& session, const CopyTally& tally, int64_t size, std::string target) {
    FileOutcome outcome;
    outcome.action = FileAction::recovery;
    outcome.target = std::move(target);
    outcome.bytes_written = tally.written;
    outcome.expected_bytes = size;
    outcome.unreadable_clusters = tally.unreadable_clusters;
    outcome.undecodable_units = tally.undecodable_units;
    outcome.unit_error = tally.unit_error;
    if (!tally.write_error.empty()) {
        outcome.kind = OutcomeKind::not_done;
        outcome.reason = tally.write_error;
        outcome.error_number = tally.write_errno;
    } else if (session.StopRequested && tally.written < size) {
        outcome.kind = OutcomeKind::stopped;
    } else if (tally.undecodable_units > 0 || tally.unreadable_clusters > 0 || tally.written < size) {
        outcome.kind = OutcomeKind::incomplete;
        // A copy can reach its full size and still be incomplete because of zeroed clusters; the
        // shortfall then stays none.
        if (tally.written < size) outcome.shortfall = tally.shortfall_kind;
    } else {
        outcome.kind = OutcomeKind::whole;
    }
    return outcome;
}

namespace {

// Names one cause even when several apply: undecodable units first, then unreadable clusters, then
// the early end. The last return relies on the caller passing an incomplete outcome.
std::string incomplete_detail(const FileOutcome& outcome) {
    if (outcome.undecodable_units > 0)
        return english::undecodable_units(outcome.undecodable_units, outcome.unit_error);
    if (outcome.unreadable_clusters > 0) return english::unreadable_clusters(outcome.unreadable_clusters);
    if (outcome.shortfall == Shortfall::run_list_ended)
        return english::run_list_ended(outcome.bytes_written, outcome.expected_bytes);
    return english::volume_ended(outcome.bytes_written, outcome.expected_bytes);
}

}  // namespace

namespace {

std::string line_without_note(const Session& session, const FileOutcome& outcome) {
    switch (outcome.kind) {
        case OutcomeKind::whole:
            return text(session, outcome.action == FileAction::recovery ? Text::undeleted_prefix : Text::wiped_prefix) +
                   outcome.target + outcome.line_end;
        case OutcomeKind::stopped:
            return text(session, Text::interrupted_prefix) + outcome.target;
        case OutcomeKind::overwritten:
            return text(session, Text::undeleted_prefix) + outcome.target +
                   window_text(session.LanguageBase, WindowText::content_overwritten);
        case OutcomeKind::incomplete:
            return text(session, Text::error_prefix) + incomplete_detail(outcome) + ": " + outcome.target;
        case OutcomeKind::not_done:
            // The empty line makes outcome_line drop the note as well, so log_outcome writes
            // nothing.
            if (outcome.reason.empty()) return {};
            return text(session, Text::error_prefix) + (outcome.nothing_written ? english::kNothingWiped : "") +
                   outcome.reason + ": " + outcome.target;
    }
    return {};
}

}  // namespace

std::string outcome_line(const Session& session, const FileOutcome& outcome) {
    std::string line = line_without_note(session, outcome);
    if (!line.empty() && !outcome.note.empty()) line += " (" + outcome.note + ")";
    return line;
}

void log_outcome(Session& session, const FileOutcome& outcome) {
    const std::string line = outcome_line(session, outcome);
    if (!line.empty()) out_text(session, line);
}

// Incomplete and overwritten count as no effect here; a stopped wipe counts because its write came
// before the stop.
bool wipe_took_effect(const FileOutcome& outcome) {
    return outcome.kind == OutcomeKind::whole || outcome.kind == OutcomeKind::stopped;
}

}  // namespace tallowin

namespace tallowin {

namespace {

std::string reason_without_note(const FileOutcome& outcome) {
    switch (outcome.kind) {
        case OutcomeKind::whole: return {};
        case OutcomeKind::stopped: return "stopped";
        case OutcomeKind::overwritten: return english::kContentOverwritten;
        case OutcomeKind::incomplete: return incomplete_detail(outcome);
        case OutcomeKind::not_done:
            return (outcome.nothing_written ? std::string(english::kNothingWiped) : std::string()) + outcome.reason;
    }
    return {};
}

}  // namespace

// Unlike outcome_line, this keeps a note that has no reason before it, so a whole file with a
// shortened name gives a text that is not empty.
std::string outcome_reason(const FileOutcome& outcome) {
    std::string reason = reason_without_note(outcome);
    if (outcome.note.empty()) return reason;
    return reason.empty() ? outcome.note : reason + "; " + outcome.note;
}

}  // namespace tallowin
