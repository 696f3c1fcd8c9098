/*
 * Turns a first cluster and a byte length into runs of clusters, and works out which claims on
 * shared clusters are lost. plan_clusters tries the FAT chain through follow_chain and falls back
 * to contiguous. ClusterClaims::add collects such runs; lost weighs what has been added so far, so
 * it has to come after the last add.
 */
#include "exfat/exfat_clusters.h"

#include <algorithm>

namespace tallowin {
namespace {

void append_cluster(std::vector<ClusterRun>& runs, uint32_t cluster) {
    // Added up in 64 bits, so that the end of a run near the top of the 32-bit range cannot wrap
    // to a small cluster number.
    if (!runs.empty() && uint64_t{runs.back().first} + runs.back().count == cluster) {
        ++runs.back().count;
        return;
    }
    runs.push_back({cluster, 1});
}

ClusterPlan contiguous(const ExfatLayout& layout, uint32_t first, int64_t needed) {
    ClusterPlan plan;
    plan.needed = needed;
    if (!layout.valid_cluster(first) || needed <= 0) return plan;
    // Cluster numbers start at 2, so a heap of 100 clusters ends at 101: from cluster 98 there are
    // 4 left, and a need of 10 is planned as 4.
    const int64_t left = int64_t{layout.cluster_count} + 2 - first;
    plan.planned = std::min(needed, left);
    plan.runs.push_back({first, static_cast<uint32_t>(plan.planned)});
    return plan;
}

// The chain from `first` over `needed` clusters, or nothing when it breaks
// one of the rules plan_clusters gives.
std::vector<ClusterRun> follow_chain(ExfatVolume& volume, uint32_t first, int64_t needed, bool deleted) {
    const ExfatLayout& layout = volume.layout();
    std::vector<ClusterRun> runs;
    std::vector<uint32_t> visited;
    uint32_t cluster = first;
    for (int64_t i = 0; i < needed; ++i) {
        if (!layout.valid_cluster(cluster) || (deleted && volume.cluster_taken(cluster))) return {};
        append_cluster(runs, cluster);
        visited.push_back(cluster);
        const uint32_t next = volume.fat_entry(cluster);
        if (i + 1 == needed) {
            // The last cluster must carry the end mark: a chain that goes on does not fit the
            // content's length.
            if (next != kExfatEndOfChain) return {};
            break;
        }
        cluster = next;
    }
    // A loop shows up as a repeated number once sorted; the walk ends regardless, after at most
    // `needed` steps.
    std::sort(visited.begin(), visited.end());
    if (std::adjacent_find(visited.begin(), visited.end()) != visited.end()) return {};
    return runs;
}

}  // namespace

ClusterPlan plan_clusters(ExfatVolume& volume, uint32_t first, int64_t bytes, bool no_fat_chain, bool deleted) {
    const ExfatLayout& layout = volume.layout();
    const int64_t needed = std::min<int64_t>(layout.clusters_for(bytes), layout.cluster_count);
    if (no_fat_chain || needed <= 1 || !layout.valid_cluster(first)) return contiguous(layout, first, needed);
    ClusterPlan plan;
    plan.needed = needed;
    plan.runs = follow_chain(volume, first, needed, deleted);
    if (plan.runs.empty()) {
        plan = contiguous(layout, first, needed);
        plan.guessed = true;
        return plan;
    }
    plan.planned = needed;
    return plan;
}

void ClusterClaims::add(int32_t owner, double modified, const std::vector<ClusterRun>& runs) {
    // An empty run would have its close sorted before its open, and the erase in lost() would find
    // nothing to remove.
    for (const ClusterRun& run : runs)
        if (run.count > 0) claims_.push_back({run.first, uint64_t{run.first} + run.count, owner, modified});
}

std::vector<int64_t> ClusterClaims::lost(const ExfatVolume& volume, int32_t owners) const {
    std::vector<int64_t> lost(static_cast<std::size_t>(std::max(owners, 0)), 0);
    // A sweep over the runs' ends: between two consecutive ends the same
    // claims hold, and only where two or more hold is there anything to
    // decide.
    struct Edge {
        uint64_t at;
        bool opens;
        std::size_t claim;
    };
    std::vector<Edge> edges;
    edges.reserve(claims_.size() * 2);
    for (std::size_t i = 0; i < claims_.size(); ++i) {
        edges.push_back({claims_[i].first, true, i});
        edges.push_back({claims_[i].end, false, i});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        // Closes come before opens at the same place, so runs that merely touch, such as 10 to 14
        // and 15 to 19, are never open together.
        return a.at != b.at ? a.at < b.at : (!a.opens && b.opens);
    });
    std::vector<std::size_t> open;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const Edge& edge = edges[e];
        if (edge.opens)
            open.push_back(edge.claim);
        else
            open.erase(std::find(open.begin(), open.end(), edge.claim));
        const uint64_t from = edge.at;
        const uint64_t to = e + 1 < edges.size() ? edges[e + 1].at : from;
        if (open.size() < 2 || to <= from) continue;
        // Take claims on 10 to 19 modified at 5 and on 15 to 24 modified at 7: they share 15 to
        // 19, and the first loses the free ones of those five. Were both modified at 7,
        // newest_count would be 2 and both would lose them.
        double newest = claims_[open.front()].modified;
        for (const std::size_t c : open) newest = std::max(newest, claims_[c].modified);
        int newest_count = 0;
        for (const std::size_t c : open) newest_count += claims_[c].modified == newest;
        int64_t free = 0;
        for (uint64_t cluster = from; cluster < to; ++cluster)
            free += !volume.cluster_taken(static_cast<uint32_t>(cluster));
        for (const std::size_t c : open) {
            const int32_t owner = claims_[c].owner;
            if ((claims_[c].modified < newest || newest_count > 1) && owner >= 0 && owner < owners)
                lost[static_cast<std::size_t>(owner)] += free;
        }
    }
    return lost;
}

}  // namespace tallowin
