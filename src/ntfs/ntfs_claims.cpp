#include "ntfs/ntfs_claims.h"

#include <algorithm>
#include <bit>
#include <map>
#include <set>

namespace tallowin {

void NtfsClusterClaims::add(int32_t owner, const RunMap& runs, int64_t span, int64_t volume_clusters) {
    int64_t remaining = span;
    for (const Run& run : runs.runs()) {
        if (remaining <= 0) break;
        const int64_t count = std::min(run.count, remaining);
        remaining -= count;
        if (run.sparse || run.lcn == 0 || run.lcn >= volume_clusters) continue;
        push(owner, run.lcn, run.lcn + std::min(count, volume_clusters - run.lcn));
    }
}

void NtfsClusterClaims::add_runs(int32_t owner, const std::vector<Run>& runs) {
    for (const Run& run : runs)
        if (!run.sparse && run.lcn > 0 && run.count > 0) push(owner, run.lcn, run.lcn + run.count);
}

void NtfsClusterClaims::push(int32_t owner, int64_t first, int64_t end) {
    end = std::min(end, kClusterLimit);
    while (first < end) {
        const auto piece = static_cast<uint16_t>(std::min<int64_t>(end - first, UINT16_MAX));
        extents_.push_back(Extent{static_cast<uint32_t>(first), static_cast<uint16_t>(first >> 32), piece, owner});
        first += piece;
    }
}

void NtfsClusterClaims::sort_by_first() {
    const auto before = [](const Extent& a, const Extent& b) { return a.first() < b.first(); };
    // The runs go into 4,096 buckets by the top bits of their first cluster,
    // in place, and each bucket is sorted alone: a large MFT's runs come in
    // record order, all over the volume, and one comparison sort of them all
    // cost more than the rest of the claims' work.
    constexpr int kBucketBits = 12;
    constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
    if (extents_.size() < 2 * kBuckets) {
        std::sort(extents_.begin(), extents_.end(), before);
        return;
    }
    int64_t highest = 0;
    for (const Extent& extent : extents_) highest = std::max(highest, extent.first());
    const int shift = std::max(0, static_cast<int>(std::bit_width(static_cast<uint64_t>(highest))) - kBucketBits);
    const auto bucket_of = [shift](const Extent& extent) { return static_cast<std::size_t>(extent.first() >> shift); };
    std::vector<std::size_t> start(kBuckets + 1, 0);
    for (const Extent& extent : extents_) ++start[bucket_of(extent) + 1];
    for (std::size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t b = 0; b < kBuckets; ++b) {
        while (next[b] < start[b + 1]) {
            Extent held = extents_[next[b]];
            for (std::size_t home = bucket_of(held); home != b; home = bucket_of(held)) std::swap(held, extents_[next[home]++]);
            extents_[next[b]++] = held;
        }
    }
    for (std::size_t b = 0; b < kBuckets; ++b)
        std::sort(extents_.begin() + static_cast<std::ptrdiff_t>(start[b]),
                  extents_.begin() + static_cast<std::ptrdiff_t>(start[b + 1]), before);
}

std::vector<std::pair<int32_t, int64_t>> NtfsClusterClaims::losses(const std::function<ClaimAge(int32_t)>& age_of,
                                                               const std::function<bool(int64_t)>& counts) {
    // Only runs that meet another run matter. In the order of their first
    // clusters, a run meets an earlier one exactly when it starts before the
    // furthest end so far; the run that reaches that end meets it too.
    sort_by_first();
    std::vector<std::size_t> meeting;
    int64_t furthest = -1;
    std::size_t furthest_run = 0;
    for (std::size_t i = 0; i < extents_.size(); ++i) {
        if (extents_[i].first() < furthest) {
            if (meeting.empty() || meeting.back() != furthest_run) meeting.push_back(furthest_run);
            meeting.push_back(i);
        }
        if (extents_[i].end() > furthest) {
            furthest = extents_[i].end();
            furthest_run = i;
        }
    }
    std::sort(meeting.begin(), meeting.end());
    meeting.erase(std::unique(meeting.begin(), meeting.end()), meeting.end());
    if (meeting.empty()) return {};

    std::map<int32_t, ClaimAge> ages;
    for (const std::size_t i : meeting)
        if (!ages.contains(extents_[i].owner)) ages.emplace(extents_[i].owner, age_of(extents_[i].owner));

    // A sweep over the meeting runs' boundaries. Between two boundaries the
    // same claims are active; where there are two or more, every active
    // claim is charged the counted clusters of that stretch and the most
    // recent one (if it alone is the most recent) gets them back. A running
    // total of the charges, read when a claim starts and when it ends,
    // charges every active claim without visiting each.
    struct Event {
        int64_t at;
        bool starts;
        std::size_t run;
    };
    std::vector<Event> events;
    events.reserve(2 * meeting.size());
    for (const std::size_t i : meeting) {
        events.push_back({extents_[i].first(), true, i});
        events.push_back({extents_[i].end(), false, i});
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.at != b.at) return a.at < b.at;
        return a.starts < b.starts;  // ends first: a run ending at x does not meet one starting at x
    });
    struct Active {
        ClaimAge age;
        std::size_t run;
        int64_t charged_at_start;
        bool operator<(const Active& other) const {
            return age != other.age ? age < other.age : run < other.run;
        }
    };
    std::set<Active> active;
    std::map<int32_t, int64_t> lost;
    int64_t charged = 0;
    int64_t position = 0;
    for (const Event& event : events) {
        if (active.size() >= 2 && event.at > position) {
            int64_t stretch = 0;
            for (int64_t x = position; x < event.at; ++x) stretch += counts(x) ? 1 : 0;
            charged += stretch;
            const auto newest = std::prev(active.end());
            const auto second = std::prev(newest);
            const int32_t owner = extents_[newest->run].owner;
            if (second->age < newest->age || extents_[second->run].owner == owner) lost[owner] -= stretch;
        }
        position = event.at;
        const Extent& run = extents_[event.run];
        const ClaimAge age = ages.at(run.owner);
        if (event.starts) {
            active.insert({age, event.run, charged});
        } else {
            const auto found = active.find({age, event.run, 0});
            lost[run.owner] += charged - found->charged_at_start;
            active.erase(found);
        }
    }
    std::vector<std::pair<int32_t, int64_t>> result;
    for (const auto& [owner, clusters] : lost)
        if (clusters > 0) result.emplace_back(owner, clusters);
    return result;
}

}  // namespace tallowin
