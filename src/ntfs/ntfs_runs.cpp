/*
 * Translates a VCN of an attribute to its LCN, either by walking the run list for each look-up or
 * by binary search in runs decoded once. RunMap::decode starts a map from one extent and append
 * continues it, so extents must be added in VCN order.
 */
#include "ntfs/ntfs_runs.h"

#include <algorithm>

namespace tallowin {

namespace detail {
bool checked_add(int64_t a, int64_t b, int64_t& sum) { return !__builtin_add_overflow(a, b, &sum); }
}  // namespace detail

bool find_run(const Attribute& attribute, int64_t vcn, int64_t& lcn_out, int64_t& left_out) {
    if (vcn < attribute.first_vcn() || vcn > attribute.last_vcn()) return false;
    bool found = false;
    // The walk has no early exit, so `found` turns later visits into no-ops.
    walk_runs(attribute, [&](const Run& run) {
        if (found || vcn < run.first_vcn || vcn - run.first_vcn >= run.count) return;
        lcn_out = run.sparse ? 0 : run.lcn + (vcn - run.first_vcn);
        left_out = run.count - (vcn - run.first_vcn);
        found = true;
    });
    return found;
}

std::optional<RunMap> RunMap::decode(const Attribute& attribute) {
    RunMap map;
    map.first_vcn_ = attribute.first_vcn();
    map.last_vcn_ = attribute.last_vcn();
    if (!map.add_runs(attribute)) return std::nullopt;
    return map;
}

bool RunMap::add_runs(const Attribute& attribute) {
    // Collected aside first, so that a list found corrupt halfway leaves runs_ unchanged.
    std::vector<Run> added;
    const bool whole = walk_runs(attribute, [&](const Run& run) {
        if (run.count > 0) added.push_back(run);
    });
    if (!whole) return false;
    runs_.insert(runs_.end(), added.begin(), added.end());
    return true;
}

bool RunMap::append(const Attribute& extent) {
    // INT64_MAX is ruled out first because adding 1 to it would overflow.
    if (last_vcn_ == INT64_MAX || extent.first_vcn() != last_vcn_ + 1 || extent.last_vcn() < extent.first_vcn())
        return false;
    if (!add_runs(extent)) return false;
    last_vcn_ = extent.last_vcn();
    return true;
}

bool RunMap::find(int64_t vcn, int64_t& lcn_out, int64_t& left_out) const {
    if (vcn < first_vcn_ || vcn > last_vcn_) return false;
    // The last run that starts at or before the VCN is the only one that can cover it.
    auto after = std::upper_bound(runs_.begin(), runs_.end(), vcn,
                                  [](int64_t v, const Run& run) { return v < run.first_vcn; });
    if (after == runs_.begin()) return false;
    const Run& run = *std::prev(after);
    // An extent's runs may end before its last VCN, so the candidate can stop short of `vcn`.
    if (vcn - run.first_vcn >= run.count) return false;
    // A run of 8 clusters from VCN 10 at LCN 100 gives, for VCN 13, LCN 103 with 5 clusters left.
    lcn_out = run.sparse ? 0 : run.lcn + (vcn - run.first_vcn);
    left_out = run.count - (vcn - run.first_vcn);
    return true;
}

}  // namespace tallowin
