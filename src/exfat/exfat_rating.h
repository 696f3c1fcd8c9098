#pragma once
// How much of a deleted exFAT file is still there, 0 to 100.
#include <cstdint>

#include "exfat/exfat_clusters.h"
#include "exfat/exfat_volume.h"

namespace tallowin {

// The share of the content's clusters that the bitmap marks free and that no
// more recent deleted file claims (`lost` of them do), the way the FAT
// engine rates by its FAT. A file whose clusters had to be guessed is rated
// at most "Middle" (66), one whose entry set failed a check at most "Bad"
// (33); anything short of every cluster at most "Good" (99).
int32_t exfat_rating(const ExfatVolume& volume, const ClusterPlan& plan, int64_t lost, bool damaged);

}  // namespace tallowin
