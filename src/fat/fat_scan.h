#pragma once
// The FAT deleted-file scan and its recovery rating.
#include <cstdint>

#include "disk/tbuffer.h"
#include "fat/fat_layout.h"
#include "core/session.h"

namespace tallowin {

// Walks the FAT volume of the drive at CurrentDrive and appends a finding for
// every deleted file. False when the volume could not be read.
bool scan_fat(Session& session);

// How much of a deleted file's content is still free, 0 to 100: the run of
// free clusters from its first cluster on, against the clusters it needs.
int32_t fat_quality(Session& session, TBuffer& fat_reader, const FatLayout& layout, uint32_t first_cluster,
                    int64_t size);

}  // namespace tallowin
