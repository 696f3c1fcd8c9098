#pragma once
// Which deleted record holds each cluster that several deleted records
// claim. When a deleted file's clusters are given to a new file and that one
// is deleted too, both records name the same clusters and the cluster bitmap
// marks them free: only the more recent claim can still be the content.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "ntfs/ntfs_runs.h"

namespace tallowin {

// How recent a record's claim is: its $LogFile sequence number, which grows
// with every change of the volume, then the time its record last changed.
struct ClaimAge {
    uint64_t log_sequence = 0;
    int64_t record_changed = 0;

    friend auto operator<=>(const ClaimAge&, const ClaimAge&) = default;
};

// The claims are gathered during the scan at 12 bytes a run; the age of a
// claim is asked for only where claims meet, which is rare, so that the scan
// of a large MFT keeps nothing else per finding.
class NtfsClusterClaims {
public:
    // The clusters of the non-sparse runs of `runs` (its first `span`
    // clusters, cut to the volume's `volume_clusters`) are claimed by `owner`.
    void add(int32_t owner, const RunMap& runs, int64_t span, int64_t volume_clusters);
    // The same for runs already inside the volume.
    void add_runs(int32_t owner, const std::vector<Run>& runs);

    // For each owner that lost clusters to a more recent claim: the number of
    // those clusters for which `counts(lcn)` is true (the bitmap's free ones:
    // taken clusters count as taken for every claim anyway). A claim as
    // recent as the most recent other one keeps nothing: nobody can tell
    // which of them holds the clusters. `age_of(owner)` is asked once for
    // each owner whose clusters meet another's. Costs one sort of the runs
    // and one look-up per cluster that more than one record claims.
    std::vector<std::pair<int32_t, int64_t>> losses(const std::function<ClaimAge(int32_t)>& age_of,
                                                    const std::function<bool(int64_t)>& counts);

    std::size_t runs() const { return extents_.size(); }
    void reserve(std::size_t runs) { extents_.reserve(runs); }

private:
    // The first cluster in 48 bits: clusters from 2^48 on (an exbibyte of
    // 4 KiB clusters, past any source) are never claimed.
    static constexpr int64_t kClusterLimit = int64_t{1} << 48;
    struct Extent {
        uint32_t first_low = 0;
        uint16_t first_high = 0;
        uint16_t count = 0;  // a longer run is kept as several
        int32_t owner = 0;
        int64_t first() const { return static_cast<int64_t>(first_high) << 32 | first_low; }
        int64_t end() const { return first() + count; }
    };
    static_assert(sizeof(Extent) == 12);
    // Puts the runs in the order of their first clusters.
    void sort_by_first();
    // Claims clusters [first, end) for `owner`.
    void push(int32_t owner, int64_t first, int64_t end);
    std::vector<Extent> extents_;
};

}  // namespace tallowin
