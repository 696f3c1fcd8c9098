#pragma once
// How much of a deleted file's content is still intact: the share of its
// clusters that the volume's cluster bitmap ($Bitmap, record 6) marks free.
#include <cstdint>
#include <optional>
#include <vector>

#include "ntfs/ntfs_record.h"
#include "ntfs/ntfs_runs.h"
#include "ntfs/ntfs_volume.h"

namespace tallowin {

// A slice of the cluster bitmap, a few clusters of it at a time, reloaded
// from record 6 when a lookup falls outside it. Record 6 and the bitmap's
// clusters are read through views of their own, so that a reload neither
// evicts the MFT clusters the scan is walking nor the other.
class ClusterBitmapWindow {
public:
    // `window_clusters` clusters of bitmap (SmallBufferSectors), on a volume
    // whose MFT is loaded.
    ClusterBitmapWindow(NtfsVolume& volume, int64_t window_clusters);

    // Whether cluster x is allocated; nullopt when the window holding its bit
    // could not be loaded (record 6 absent or without unnamed $DATA).
    std::optional<bool> cluster_in_use(int64_t x);

    // Number of the cluster whose bit is bit 0 of the window's byte 0. It
    // starts as the volume's cluster count: no cluster lies in the window then.
    int64_t window_start() const { return window_start_; }
    int64_t loads() const { return loads_; }

private:
    bool covers(int64_t x) const;
    bool load(int64_t x);

    NtfsVolume record_view_;
    NtfsVolume bitmap_view_;
    bool views_open_ = false;
    std::vector<std::byte> window_;
    std::vector<std::byte> record_;
    int64_t window_start_ = 0;
    bool loaded_ = false;
    int64_t loads_ = 0;
};

// free * 100 / (free + used), rounded to the nearest integer with halves to
// the even one; 0 when there is nothing to count.
int32_t percent_rounded_half_even(int64_t free, int64_t used);

// A file's clusters that the bitmap marks free and taken.
struct ClusterCount {
    int64_t free = 0;
    int64_t used = 0;
};

// The rating of the unnamed non-resident $DATA of a deleted record: 0 to 100.
// Sparse runs are not counted; clusters past the volume's end count as taken.
int32_t rate_ntfs_file(ClusterBitmapWindow& bitmap, const Attribute& data, int64_t volume_clusters);
// The same over runs gathered from several extents, `span` clusters of them.
int32_t rate_ntfs_runs(ClusterBitmapWindow& bitmap, const RunMap& runs, int64_t span, int64_t volume_clusters);
// The counts behind that rating.
ClusterCount count_ntfs_runs(ClusterBitmapWindow& bitmap, const RunMap& runs, int64_t span, int64_t volume_clusters);

}  // namespace tallowin
