#include "commands/batch.h"

namespace tallowin {

void collect_batch(Session& session, BatchMeasure measure) {
    session.BatchList.clear();
    session.BatchTotal = 0;
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        if (!file.checked) continue;
        session.BatchTotal += measure == BatchMeasure::bytes ? file.size : 1;
        session.BatchList.push_back(i);
    }
    session.BatchDone = 0;
}

bool batch_done_whole(const std::vector<BatchResult>& results, int64_t expected) {
    if (expected <= 0 || static_cast<int64_t>(results.size()) != expected) return false;
    for (const BatchResult& result : results)
        if (!result.outcome.done_whole()) return false;
    return true;
}

}  // namespace tallowin
