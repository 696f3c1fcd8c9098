#pragma once
// Where a deleted file's content lies, and which of several deleted files
// that name the same clusters still holds them.
#include <cstdint>
#include <vector>

#include "exfat/exfat_volume.h"

namespace tallowin {

struct ClusterRun {
    uint32_t first = 0;
    uint32_t count = 0;
};

struct ClusterPlan {
    std::vector<ClusterRun> runs;
    int64_t needed = 0;   // the clusters the content needs
    int64_t planned = 0;  // the clusters the runs hold: fewer when the heap ends first
    // A FAT-chained file whose chain could not be followed: its clusters are
    // a guess, the contiguous run from its first cluster.
    bool guessed = false;
};

// The clusters of `bytes` of content from `first`. A NoFatChain content is
// the contiguous run; a chained one follows the FAT while the chain stays
// inside the heap, never comes back to a cluster it has passed, goes through
// clusters the bitmap marks free when `deleted`, and ends at the content's
// last cluster. Any other chain leaves the contiguous run, `guessed`.
ClusterPlan plan_clusters(ExfatVolume& volume, uint32_t first, int64_t bytes, bool no_fat_chain, bool deleted);

// The runs of several deleted files. Where runs of two or more meet, the
// one with the most recent modification time keeps the clusters; the others
// lose those of them the bitmap marks free (taken ones count as taken for
// every file anyway). Files as recent as the most recent other one all lose:
// nobody can tell which of them holds the clusters.
class ClusterClaims {
public:
    void add(int32_t owner, double modified, const std::vector<ClusterRun>& runs);
    // For each owner (0 to owners - 1), the free clusters it lost.
    std::vector<int64_t> lost(const ExfatVolume& volume, int32_t owners) const;

private:
    struct Claim {
        uint32_t first;
        uint64_t end;
        int32_t owner;
        double modified;
    };
    std::vector<Claim> claims_;
};

}  // namespace tallowin
