#include <algorithm>
#include <cmath>

#include "fat/fat_scan.h"
#include "core/services.h"

namespace tallowin {

int32_t fat_quality(Session& session, TBuffer& fat_reader, const FatLayout& layout, uint32_t first_cluster,
                    int64_t size, std::span<const uint32_t> claimed) {
    if (layout.bps == 0) {
        out_text(session, "Division by Zero - CheckRecoveryQuality - 1", MessageKind::error, false);
        return 0;
    }
    const int64_t cluster_bytes = layout.cluster_bytes();
    if (cluster_bytes <= 0) {
        out_text(session, "Division by Zero - CheckRecoveryQuality - 2", MessageKind::error, false);
        return 0;
    }
    // One more cluster than needed when the size is a whole number of
    // clusters: the rating has always counted that way.
    const int64_t n = size / cluster_bytes + 1;
    // Only the clusters the content needs can be another's: the one after
    // them merely ends the count.
    const int64_t needed = size / cluster_bytes + (size % cluster_bytes != 0 ? 1 : 0);
    // A cluster past the end of a source cut short cannot be read: it counts
    // as taken.
    const int64_t source_bytes = session.current_drive().total_bytes;
    int64_t free_run = 0;
    bool met_claimed = false;
    for (int64_t i = 0; i <= n; ++i) {
        const uint64_t cluster = static_cast<uint64_t>(first_cluster) + static_cast<uint64_t>(i);
        if (cluster > 0xFFFFFFFFu) break;
        if (i > 0 && i < needed && std::binary_search(claimed.begin(), claimed.end(), static_cast<uint32_t>(cluster))) {
            met_claimed = true;
            break;
        }
        if (fat_entry(fat_reader, layout, static_cast<uint32_t>(cluster)) != 0) break;
        if (source_bytes > 0 && layout.cluster_offset(static_cast<int64_t>(cluster)) + cluster_bytes > source_bytes) break;
        ++free_run;
    }
    // Halves go to the even neighbour (nearbyint in the default rounding mode).
    const auto quality = static_cast<int32_t>(
        std::nearbyint(static_cast<double>(std::min(free_run, n)) * 100.0 / static_cast<double>(n)));
    return met_claimed ? std::min(quality, 99) : quality;
}

}  // namespace tallowin
