/*
 * Turns the per-file results of a recovery or wipe into counts, a text summary, JSON lines and an
 * exit status. finish_batch drives the rest: it tallies the results, adds the drive sizes, prints,
 * and then settles the status. The row descriptions have to be made with describe_rows before the
 * run, since they are looked up by finding index afterwards.
 */
#include "cli/batch_report.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/output_check.h"

namespace tallowin {

BatchTally tally_batch(const std::vector<BatchResult>& results, int64_t chosen, std::chrono::steady_clock::duration time) {
    BatchTally tally;
    for (const BatchResult& result : results) {
        switch (result.outcome.kind) {
            // A skipped file has the outcome kind "whole" too, but is counted only as skipped, so
            // the counters do not overlap.
            case OutcomeKind::whole: ++(result.outcome.skipped_existing ? tally.skipped : tally.whole); break;
            case OutcomeKind::incomplete: ++tally.incomplete; break;
            case OutcomeKind::not_done: ++tally.failed; break;
            case OutcomeKind::stopped: ++tally.interrupted; break;
            case OutcomeKind::overwritten: ++tally.overwritten; break;
        }
        tally.bytes_written += result.outcome.bytes_written;
    }
    // Rows without a result were never started: 10 chosen and 7 results give 3. The floor at 0
    // keeps the count from going negative if there are more results than chosen rows.
    tally.not_reached = std::max<int64_t>(0, chosen - static_cast<int64_t>(results.size()));
    tally.seconds = std::chrono::duration<double>(time).count();
    return tally;
}

const char* outcome_word(const FileOutcome& outcome) {
    switch (outcome.kind) {
        case OutcomeKind::whole: return outcome.skipped_existing ? "skipped" : "whole";
        case OutcomeKind::incomplete: return "incomplete";
        case OutcomeKind::not_done: return "failed";
        case OutcomeKind::stopped: return "interrupted";
        case OutcomeKind::overwritten: return "overwritten";
    }
    // Reached only by a kind outside the listed values; the switch has no default, which lets the
    // compiler warn when a new kind is added.
    return "failed";
}

void print_summary(std::ostream& out, FileAction action, const BatchTally& tally) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", tally.seconds);
    out << (action == FileAction::recovery ? "Recovered " : "Wiped ") << tally.whole << " whole, " << tally.incomplete
        << " incomplete, " << tally.failed << " failed, " << tally.interrupted << " interrupted";
    // The rarer counts appear only when they are above zero, while the first four are always
    // printed, zero or not.
    if (tally.overwritten > 0) out << ", " << tally.overwritten << " with overwritten content";
    if (tally.skipped > 0) out << ", " << tally.skipped << " skipped as already recovered";
    if (tally.not_reached > 0) out << ", " << tally.not_reached << " not reached";
    if (action == FileAction::recovery) out << "; " << tally.bytes_written << " bytes written";
    out << " in " << time << " s\n";
}

ChosenRows describe_rows(const Session& session, const std::vector<int32_t>& rows) {
    ChosenRows described;
    for (const int32_t index : rows) {
        // The indices are used unchecked, so each must be a valid position in FoundFiles.
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        described[index] = {file.list_number, file.name.str(), file.path.str()};
    }
    return described;
}

void print_results_json(std::ostream& out, const ChosenRows& rows, const std::vector<BatchResult>& results,
                        const BatchTally& tally, const ResultHashes* hashes) {
    const auto dump = [](const nlohmann::json& value) {
        // Names taken from a disk may hold invalid UTF-8, on which dump throws by default. The
        // replace handler puts a replacement character there instead; the indent of -1 keeps each
        // object on one line.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    for (const BatchResult& result : results) {
        const auto found = rows.find(result.index);
        // A result without a described row is still reported, with index -1 and an empty name and
        // path.
        const ChosenRow row = found == rows.end() ? ChosenRow{} : found->second;
        const FileOutcome& outcome = result.outcome;
        nlohmann::json object = {
            {"index", row.number},
            {"name", row.name},
            {"path", row.path},
            {"outcome", outcome_word(outcome)},
            {"bytes", outcome.bytes_written},
            {"reason", outcome_reason(outcome)},
        };
        if (outcome.action == FileAction::recovery) {
            // A file that left nothing behind has no target to point at.
            const bool written = outcome.kind == OutcomeKind::whole || outcome.bytes_written > 0 ||
                                 outcome.kind == OutcomeKind::incomplete;
            // An incomplete file keeps its target even with 0 bytes written, and so does a whole
            // one, which may simply be empty. A failed or interrupted file shows a target only if
            // some bytes were written; otherwise it is null.
            object["target"] = written ? nlohmann::json(outcome.target) : nlohmann::json(nullptr);
        }
        if (hashes != nullptr) {
            const auto hash = hashes->values.find(result.index);
            // The key is present in every object once hashes are asked for, with null for a file
            // that has none, so that readers see the same fields on each line.
            object[hashes->key] = hash == hashes->values.end() ? nlohmann::json(nullptr) : nlohmann::json(hash->second);
        }
        out << dump(object) << '\n';
    }
    nlohmann::json summary = {{"whole", tally.whole},
                              {"incomplete", tally.incomplete},
                              {"failed", tally.failed},
                              {"interrupted", tally.interrupted},
                              {"overwritten", tally.overwritten},
                              {"skipped", tally.skipped},
                              {"not_reached", tally.not_reached},
                              {"bytes_written", tally.bytes_written},
                              {"source_bytes", tally.source_bytes},
                              {"volume_bytes", tally.volume_bytes},
                              {"seconds", tally.seconds}};
    out << dump({{"summary", summary}}) << '\n';
    // Flushing pushes buffered lines out now, so that a write error can show in the stream's state
    // before finish_batch tests the output.
    out.flush();
}

int finish_batch(const Workspace& workspace, const ChosenRows& rows, std::size_t chosen, FileAction action, bool json,
                 int scan_status, std::chrono::steady_clock::time_point start, const ResultHashes* hashes) {
    const auto expected = static_cast<int64_t>(chosen);
    BatchTally tally = tally_batch(workspace.results, expected, std::chrono::steady_clock::now() - start);
    for (const DriveInfo& drive : workspace.session.DriveList) {
        // Drives that are not checked add nothing to the two sums, which appear only in the JSON
        // summary.
        if (!drive.checked) continue;
        tally.source_bytes += drive.total_bytes;
        // When no volume size is known, the drive's own size stands in. A drive of 1000 bytes with
        // volume_bytes 0 adds 1000 to both sums and so does not look cut short.
        tally.volume_bytes += drive.volume_bytes > 0 ? drive.volume_bytes : drive.total_bytes;
    }
    if (!CliHost::quiet()) print_summary(std::cerr, action, tally);
    int status = scan_status;
    if (json) {
        print_results_json(std::cout, rows, workspace.results, tally, hashes);
        // Lost output counts against the run even if every file came back whole, because a script
        // would be reading a truncated report.
        if (!output_written(std::cout)) status = worse_status(status, kExitIncomplete);
    }
    if (!batch_done_whole(workspace.results, expected)) status = worse_status(status, kExitIncomplete);
    // Set last, so that an interruption replaces whatever status was worked out above.
    if (CliHost::interrupted()) status = kExitInterrupted;
    return status;
}

}  // namespace tallowin
