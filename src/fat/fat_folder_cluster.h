#pragma once
// What a cluster of folder entries looks like, and the search for folders'
// first clusters in raw clusters: a folder's first cluster begins with its
// "." entry, which names the cluster itself, and its ".." entry, which
// names its parent's first cluster (0 for the root).
#include <cstdint>
#include <optional>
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

// The checksum of an entry's 11-byte 8.3 name that each piece of its long
// name carries.
uint8_t short_name_checksum(Bytes entry);

// Where a long name crosses from one cluster of a folder into the next: the
// pieces' checksum and the ordinal of the first piece in the later cluster
// (0 when the later cluster begins with the short entry itself).
struct LongNameEdge {
    uint8_t checksum = 0;
    uint8_t ordinal = 0;
    friend bool operator==(const LongNameEdge&, const LongNameEdge&) = default;
};

// The long name a folder cluster's last entries leave open: the cluster ends
// in pieces in use, their ordinals rising back to the run's first piece (or
// to the cluster's start), so the run goes on in the folder's next cluster.
std::optional<LongNameEdge> long_name_left_open(Bytes cluster);

// A cluster that looks like a folder's later cluster (not its first: no "."
// or ".." anywhere): every entry up to the first free one is deleted, a
// long-name piece whose fields are a piece's, or a plausible short entry
// whose first cluster (0, or below `cluster_limit`) and size fit the volume
// of `volume_bytes`; at least one short entry names a cluster; everything
// after the first free entry is zeros, as a driver clears a folder's new
// cluster. Text, zeros, 0xE5 fill or random bytes never pass.
struct LaterFolderCluster {
    bool in_use = false;                   // it holds a short entry that was not deleted
    std::optional<LongNameEdge> head;      // the cluster opens with the rest of a long name
    std::optional<LongNameEdge> tail;      // see long_name_left_open
};
std::optional<LaterFolderCluster> later_folder_cluster(Bytes cluster, uint32_t cluster_limit, int64_t volume_bytes);

}  // namespace tallowin
