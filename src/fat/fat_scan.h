#pragma once
// The FAT deleted-file scan and its recovery rating.
#include <cstdint>
#include <span>

#include "disk/tbuffer.h"
#include "fat/fat_layout.h"
#include "core/session.h"

namespace tallowin {

// Walks the FAT volume of the drive at CurrentDrive and appends a finding for
// every deleted file. False when the volume could not be read.
bool scan_fat(Session& session);

// How much of a deleted file's content is still free, 0 to 100: the run of
// free clusters from its first cluster on, against the clusters it needs.
// A cluster of `claimed` (ascending: where another finding or a deleted
// folder begins) among those the file needs ends the run as a taken one
// does, and a file that meets one is rated at best 99 ("Good"): its walk
// has to guess.
int32_t fat_quality(Session& session, TBuffer& fat_reader, const FatLayout& layout, uint32_t first_cluster,
                    int64_t size, std::span<const uint32_t> claimed = {});

}  // namespace tallowin
