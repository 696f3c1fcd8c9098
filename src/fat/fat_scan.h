#pragma once
// The FAT deleted-file scan and its recovery rating.
#include <cstdint>
#include <span>
#include <utility>

#include "disk/tbuffer.h"
#include "fat/fat_layout.h"
#include "core/session.h"

namespace tallowin {

// Walks the FAT volume of the drive at CurrentDrive and appends a finding for
// every deleted file. False when the volume could not be read.
bool scan_fat(Session& session);

// A folder's first cluster that the deep scan found where no path of the
// current tree leads.
struct FatLostFolder {
    uint32_t cluster = 0;      // the cluster its "." entry names
    uint32_t parent = 0;       // the first cluster its ".." entry names (0: the root)
    bool old_volume = false;   // it belongs to an earlier file system's tree
    // A folder's later cluster whose earlier ones are not known: it holds no
    // "." and "..", and is walked only when no other folder's walk read it.
    bool later_cluster = false;
};

// A folder's cluster and the cluster that follows it in the folder (a long
// name runs across from the one into the other), ascending by the first.
using FatClusterLink = std::pair<uint32_t, uint32_t>;

// After scan_fat of the drive at CurrentDrive: walks `folders` (what the
// scan walked is passed over) and appends a finding for every file in them,
// under "Lost folder N" (origin orphan), or for a folder of an earlier file
// system under "Old volume" (origin old_folder). `old_roots` are clusters
// that hold an earlier root's entries: each is read as a part of "Old
// volume", so the folders its entries name keep their names. The findings'
// first clusters join the drive's claimed clusters. A walk goes on from a
// cluster of `links` into its next one; the free-cluster walk of the
// folders passes over the clusters links lead to. Every cluster handed
// here is read ahead in position order. False when the volume could not be
// read.
bool walk_lost_fat_folders(Session& session, std::span<const FatLostFolder> folders,
                           std::span<const uint32_t> old_roots, std::span<const FatClusterLink> links = {});

// How much of a deleted file's content is still free, 0 to 100: the run of
// free clusters from its first cluster on, against the clusters it needs.
// A cluster of `claimed` (ascending: where another finding or a deleted
// folder begins) among those the file needs ends the run as a taken one
// does, and a file that meets one is rated at best 99 ("Good"): its walk
// has to guess.
int32_t fat_quality(Session& session, TBuffer& fat_reader, const FatLayout& layout, uint32_t first_cluster,
                    int64_t size, std::span<const uint32_t> claimed = {});

}  // namespace tallowin
