#pragma once
// What a cluster of folder entries looks like, and the search for folders'
// first clusters in raw clusters: a folder's first cluster begins with its
// "." entry, which names the cluster itself, and its ".." entry, which
// names its parent's first cluster (0 for the root).
#include <cstdint>
#include <vector>

#include "disk/le.h"
#include "fat/fat_layout.h"

namespace tallowin {

// Whether every 32-byte entry of `cluster` could be a folder's: free, deleted,
// a long-name piece, or a short entry whose 8.3 name and attributes are ones
// a FAT driver writes. The entries after the first free one are not looked
// at: a folder ends there, whatever follows.
bool looks_like_folder_cluster(Bytes cluster);

// A folder's first cluster found in raw clusters.
struct FolderCluster {
    uint32_t cluster = 0;  // the cluster, as its "." entry names it
    uint32_t parent = 0;   // the first cluster its ".." entry names (0: the root)
};

// Appends each cluster of `block` (whole clusters of `cluster_bytes`, the
// first one numbered `first_cluster`) whose first entry is "." naming the
// cluster itself and whose second is "..". Reads nothing itself, so a pass
// over a volume in large sequential reads can hand it every block it reads.
void find_folder_clusters(Bytes block, uint32_t first_cluster, int64_t cluster_bytes,
                          std::vector<FolderCluster>& found);

}  // namespace tallowin
