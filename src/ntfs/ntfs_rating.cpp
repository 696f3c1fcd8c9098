#include "ntfs/ntfs_rating.h"

#include <algorithm>
#include <cstring>

#include "ntfs/ntfs_file_record.h"

namespace tallowin {

ClusterBitmapWindow::ClusterBitmapWindow(NtfsVolume& volume, int64_t window_clusters)
    : record_view_(volume.session()),
      bitmap_view_(volume.session()),
      window_(static_cast<std::size_t>(window_clusters * volume.cluster_size())),
      record_(static_cast<std::size_t>(volume.RecordSize)),
      window_start_(volume.cluster_count()) {
    // Each view's window holds what it reads, not the volume's window (the
    // scan's is megabytes): record 6's clusters, and the slice of bitmap.
    const auto sectors_of = [](int64_t bytes) {
        return static_cast<uint16_t>(std::clamp<int64_t>((bytes + kSectorBytes - 1) / kSectorBytes, 1, 0xFFFF));
    };
    views_open_ =
        record_view_.open_view_of(volume, sectors_of(volume.clusters_per_record_read() * volume.cluster_size())) &&
        bitmap_view_.open_view_of(volume, sectors_of(static_cast<int64_t>(window_.size())));
}

bool ClusterBitmapWindow::covers(int64_t x) const {
    const auto bits = static_cast<int64_t>(8 * window_.size());
    return loaded_ && x >= window_start_ && x - window_start_ < bits;
}

bool ClusterBitmapWindow::load(int64_t x) {
    ++loads_;
    const auto bits = static_cast<int64_t>(8 * window_.size());
    // The start is rounded down to a whole window: a window of one 4096-byte cluster holds 32768
    // bits, so cluster 100000 gives start 98304, which lies in cluster 3 of the bitmap.
    window_start_ = x - x % bits;
    // A failed load leaves no window: the next lookup tries record 6 again.
    loaded_ = false;
    // Clearing keeps bits of the previous window from showing where a short resident value fills
    // only part of the buffer.
    std::fill(window_.begin(), window_.end(), std::byte{0});
    RecordLocation where;
    if (!views_open_ || !record_view_.ReadFileRecord(ntfs_record::kBitmapRecord, record_, where)) return false;
    const auto data = find_attribute(record_, ntfs_attr::kData, 0);
    if (!data) return false;
    if (!data->non_resident()) {
        const Bytes value = data->value();
        std::copy_n(value.begin(), std::min(value.size(), window_.size()), window_.begin());
    } else {
        const int64_t cluster = bitmap_view_.cluster_size();
        bitmap_view_.read_runs(*data, static_cast<int64_t>(window_.size()) / cluster, window_, window_start_ / 8 / cluster);
    }
    loaded_ = true;
    return true;
}

std::optional<bool> ClusterBitmapWindow::cluster_in_use(int64_t x) {
    if (!covers(x) && !load(x)) return std::nullopt;
    const int64_t bit = x - window_start_;
    return bitmap_bit(window_, static_cast<uint32_t>(bit));
}

int32_t percent_rounded_half_even(int64_t free, int64_t used) {
    const int64_t total = free + used;
    if (total <= 0) return 0;
    const int64_t scaled = free * 100;
    int64_t quotient = scaled / total;
    const int64_t twice_remainder = 2 * (scaled % total);
    // 1 free of 8 is 12.5 and stays at 12; 3 free of 8 is 37.5 and becomes 38.
    if (twice_remainder > total || (twice_remainder == total && quotient % 2 == 1)) ++quotient;
    return static_cast<int32_t>(quotient);
}

int32_t rate_ntfs_file(ClusterBitmapWindow& bitmap, const Attribute& data, int64_t volume_clusters) {
    const auto runs = RunMap::decode(data);
    // A run list that cannot be decoded rates like a file with no free cluster.
    if (!runs) return 0;
    return rate_ntfs_runs(bitmap, *runs, data.cluster_span(), volume_clusters);
}

int32_t rate_ntfs_runs(ClusterBitmapWindow& bitmap, const RunMap& runs, int64_t span, int64_t volume_clusters) {
    const ClusterCount count = count_ntfs_runs(bitmap, runs, span, volume_clusters);
    return percent_rounded_half_even(count.free, count.used);
}

ClusterCount count_ntfs_runs(ClusterBitmapWindow& bitmap, const RunMap& runs, int64_t span, int64_t volume_clusters) {
    int64_t remaining = span;
    int64_t vcn = 0;
    int64_t free = 0;
    int64_t used = 0;
    // No sound file has more clusters than its volume; a run list that says
    // otherwise would only make the count take longer.
    int64_t looked_up = 0;
    // The lookup limit is tested between runs, so it does not cut short a run already begun.
    while (remaining > 0 && looked_up <= volume_clusters) {
        int64_t lcn = 0;
        int64_t left = 0;
        if (!runs.find(vcn, lcn, left)) break;
        const int64_t k = std::min(remaining, left);
        vcn += k;
        remaining -= k;
        if (lcn == 0) continue;  // sparse: nothing on disk to count
        // Clusters past the volume's end hold nothing of the file any more.
        const int64_t inside = lcn >= volume_clusters ? 0 : std::min(k, volume_clusters - lcn);
        // A run of 20 clusters at 990 on a volume of 1000 has 10 inside; the other 10 count as
        // used without a lookup.
        used += k - inside;
        for (int64_t x = lcn; x < lcn + inside; ++x) {
            const auto in_use = bitmap.cluster_in_use(x);
            if (!in_use) {
                // A failed lookup also drops the counts of earlier runs, so the result covers only
                // the runs after the last failure.
                free = 0;
                used = 0;
                break;  // counting goes on with the next run
            }
            ++looked_up;
            ++(*in_use ? used : free);
        }
    }
    return ClusterCount{free, used};
}

}  // namespace tallowin
