/*
 * Turns the free clusters of a plan, less those lost to other claims, into a percentage and then
 * applies the caps.
 */
#include "exfat/exfat_rating.h"

#include <algorithm>
#include <cmath>

namespace tallowin {

namespace {
constexpr int32_t kGuessedAtMost = 66;
constexpr int32_t kDamagedAtMost = 33;
}  // namespace

int32_t exfat_rating(const ExfatVolume& volume, const ClusterPlan& plan, int64_t lost, bool damaged) {
    int32_t quality = 100;
    if (plan.needed > 0) {
        int64_t free = 0;
        for (const ClusterRun& run : plan.runs)
            for (uint32_t i = 0; i < run.count; ++i) free += !volume.cluster_taken(run.first + i);
        // Measured against needed, not planned, so clusters cut off by the heap's end count as
        // gone.
        const int64_t intact = std::clamp<int64_t>(free - lost, 0, plan.needed);
        quality = static_cast<int32_t>(
            std::nearbyint(static_cast<double>(intact) * 100.0 / static_cast<double>(plan.needed)));
        // 999 of 1000 would round to 100 and 1 of 1000 to 0; these bounds make them 99 and 1.
        if (intact < plan.needed) quality = std::min(quality, 99);
        if (intact > 0) quality = std::max(quality, 1);
    }
    if (plan.guessed) quality = std::min(quality, kGuessedAtMost);
    if (damaged) quality = std::min(quality, kDamagedAtMost);
    return quality;
}

}  // namespace tallowin
