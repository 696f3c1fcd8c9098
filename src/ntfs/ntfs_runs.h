#pragma once
// Where an attribute's clusters lie: the run list decoded, looked up by VCN.
#include <cstdint>
#include <optional>
#include <vector>

#include "ntfs/ntfs_record.h"
#include "ntfs/ntfs_run_list.h"

namespace tallowin {

// One run: `count` clusters from `first_vcn` on, at `lcn` (0 when sparse).
struct Run {
    int64_t first_vcn = 0;
    int64_t count = 0;
    int64_t lcn = 0;
    bool sparse = false;
};

// Decodes the run list of a non-resident attribute, calling visit(run) for
// each run in order. False when the list is corrupt: an entry reaching past
// the attribute, no end of list inside it, a field wider than 64 bits, a
// VCN or LCN that overflows, or a negative LCN.
template <typename Visit>
bool walk_runs(const Attribute& attribute, Visit visit);

// The run that covers `vcn`, walking the run list from its first entry: the
// LCN of that cluster (0 when sparse) and the clusters left in the run from
// it. False, outputs untouched, when the VCN lies outside the attribute's
// first to last VCN or no run covers it.
bool find_run(const Attribute& attribute, int64_t vcn, int64_t& lcn, int64_t& left);

// The decoded runs of an attribute, or of several extents of one, searched
// by binary search so that looking up every cluster of a long, fragmented
// run list costs a logarithm per look-up instead of a walk. Gives the same
// answers as find_run.
class RunMap {
public:
    static std::optional<RunMap> decode(const Attribute& attribute);

    // Adds the runs of a further extent that starts right after the last VCN
    // covered so far; false (and nothing added) when it does not.
    bool append(const Attribute& extent);

    bool find(int64_t vcn, int64_t& lcn, int64_t& left) const;

    int64_t first_vcn() const { return first_vcn_; }
    int64_t last_vcn() const { return last_vcn_; }
    const std::vector<Run>& runs() const { return runs_; }

private:
    bool add_runs(const Attribute& attribute);

    int64_t first_vcn_ = 0;
    int64_t last_vcn_ = -1;
    std::vector<Run> runs_;  // non-empty runs, in VCN order
};

namespace detail {
bool checked_add(int64_t a, int64_t b, int64_t& sum);
}  // namespace detail

template <typename Visit>
bool walk_runs(const Attribute& attribute, Visit visit) {
    const Bytes list = attribute.run_list();
    int64_t vcn = attribute.first_vcn();
    int64_t lcn = 0;
    if (vcn < 0) return false;
    std::size_t at = 0;
    while (true) {
        const Bytes entry = slice_from(list, at);
        if (entry.empty()) return false;  // no end of list inside the attribute
        if (u8(entry, ntfs_run::kHeader) == ntfs_run::kEndOfList) return true;
        if (!run_entry_fits(entry)) return false;
        const uint64_t count = run_cluster_count(entry);
        const bool sparse = run_is_sparse(entry);
        if (count > static_cast<uint64_t>(INT64_MAX)) return false;
        Run run{vcn, static_cast<int64_t>(count), 0, sparse};
        if (!sparse) {
            int64_t end = 0;
            if (!detail::checked_add(lcn, run_offset(entry), lcn) || lcn < 0 ||
                !detail::checked_add(lcn, run.count, end))
                return false;
            run.lcn = lcn;
        }
        if (!detail::checked_add(vcn, run.count, vcn)) return false;
        visit(run);
        at += run_header_size(entry);
    }
}

}  // namespace tallowin
