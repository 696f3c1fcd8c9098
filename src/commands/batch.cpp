/*
 * Gathers the checked findings into the session's batch with its total, and judges afterwards
 * whether a run over them was complete.
 */
#include "commands/batch.h"

namespace tallowin {

int64_t saturating_add(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // Only operands of the same sign can overflow, so the sign of `b` tells which limit was
    // passed.
    return b > 0 ? INT64_MAX : INT64_MIN;
}

void collect_batch(Session& session, BatchMeasure measure) {
    session.BatchList.clear();
    session.BatchTotal = 0;
    const auto findings = session.findings();
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (!findings[i].checked) continue;
        session.BatchTotal = saturating_add(session.BatchTotal, measure == BatchMeasure::bytes ? findings[i].size : 1);
        session.BatchList.push_back(static_cast<int32_t>(i));
    }
    session.BatchDone = 0;
}

bool batch_done_whole(const std::vector<BatchResult>& results, int64_t expected) {
    // An expected count of 0 gives false, so an empty run never counts as whole.
    if (expected <= 0 || static_cast<int64_t>(results.size()) != expected) return false;
    for (const BatchResult& result : results)
        if (!result.outcome.done_whole()) return false;
    return true;
}

}  // namespace tallowin
