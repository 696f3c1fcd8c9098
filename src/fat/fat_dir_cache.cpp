/*
 * Descends the live folder tree breadth first, keeping the folder clusters' bytes and the FAT
 * values met on the way. Each round follows the chains of one level, loads their clusters in
 * joined requests and scans the loaded entries for the next level's starts. Later lookups are
 * served from the same maps, and a single cluster can still be read on demand. held_bytes_ ties
 * these together: it grows with each store, shrinks on release and is checked against the memory
 * cap before a read.
 */
#include "fat/fat_dir_cache.h"

#include <algorithm>
#include <unordered_set>

#include "fat/fat_dir_entry.h"

namespace tallowin {

// Platform and layout are kept as references, so both must outlive the cache.
FatDirCache::FatDirCache(Platform& platform, char letter, const FatLayout& layout, uint32_t cluster_limit,
                         int64_t volume_bytes, std::size_t memory_cap)
    : platform_(platform),
      letter_(letter),
      layout_(layout),
      cluster_limit_(cluster_limit),
      volume_bytes_(volume_bytes),
      memory_cap_(memory_cap) {}

bool FatDirCache::fits(uint32_t cluster) const {
    if (cluster < 2 || cluster >= cluster_limit_ || layout_.cluster_bytes() <= 0) return false;
    // The whole cluster must lie inside the readable part; one that crosses the end is refused.
    return layout_.cluster_offset(cluster) + layout_.cluster_bytes() <= volume_bytes_;
}

// Opens the volume anew for each request. A short read counts as a failure, so partly filled bytes
// are never stored.
bool FatDirCache::read(int64_t offset, std::byte* destination, std::size_t count) {
    auto volume = platform_.open_volume(letter_, false);
    return volume && volume->read_at(destination, count, offset) == static_cast<int64_t>(count);
}

// The cluster size must not be zero here, as it is a divisor below; read_ahead checks that first.
// Sorting and dropping duplicates lets neighbours be recognised by a difference of one.
void FatDirCache::load(std::vector<uint32_t> clusters) {
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    const auto bytes = static_cast<std::size_t>(layout_.cluster_bytes());
    // Clusters of 32 KiB give 128 per 4 MiB request; a cluster larger than the limit still gets a
    // request of its own.
    const std::size_t per_request = std::max<std::size_t>(1, static_cast<std::size_t>(kLargestRequest) / bytes);
    std::vector<std::byte> run;
    for (std::size_t first = 0; first < clusters.size();) {
        // A run of neighbouring clusters not yet held, within the memory cap.
        std::size_t end = first;
        // Clusters 10, 11, 12 and 20 make one run of 10 to 12 and another of 20. The cap test
        // counts the candidate together with the run so far, which is not yet in held_bytes_.
        while (end < clusters.size() && end - first < per_request && fits(clusters[end]) &&
               !clusters_.contains(clusters[end]) && held_bytes_ + (end - first + 1) * bytes <= memory_cap_ &&
               (end == first || clusters[end] == clusters[end - 1] + 1))
            ++end;
        // The first cluster is already held, does not fit or would pass the cap; stepping over it
        // keeps the loop moving.
        if (end == first) {
            ++first;
            continue;
        }
        run.resize((end - first) * bytes);
        if (read(layout_.cluster_offset(clusters[first]), run.data(), run.size())) {
            // Each cluster gets its own copy, so release can free them one by one.
            for (std::size_t i = first; i < end; ++i) {
                const auto at = run.begin() + static_cast<std::ptrdiff_t>((i - first) * bytes);
                clusters_.emplace(clusters[i], std::vector<std::byte>(at, at + static_cast<std::ptrdiff_t>(bytes)));
            }
            held_bytes_ += run.size();
        } else if (end - first > 1) {
            // A bad sector in the run: each cluster on its own, so the
            // readable ones are still held.
            for (std::size_t i = first; i < end; ++i) cluster(clusters[i]);
        }
        first = end;
    }
}

// The span points into the map's own storage and stays valid until that cluster is released; later
// insertions do not move it. A failed read is not remembered, so the next call tries again.
std::span<const std::byte> FatDirCache::cluster(uint32_t number) {
    if (const auto found = clusters_.find(number); found != clusters_.end()) return found->second;
    const auto bytes = static_cast<std::size_t>(layout_.cluster_bytes());
    if (!fits(number) || held_bytes_ + bytes > memory_cap_) return {};
    std::vector<std::byte> data(bytes);
    if (!read(layout_.cluster_offset(number), data.data(), data.size())) return {};
    held_bytes_ += bytes;
    return clusters_.emplace(number, std::move(data)).first->second;
}

// Ends the life of spans handed out for this cluster and makes room under the cap. Its FAT value
// stays available.
void FatDirCache::release(uint32_t number) {
    if (const auto found = clusters_.find(number); found != clusters_.end()) {
        held_bytes_ -= found->second.size();
        clusters_.erase(found);
    }
}

bool FatDirCache::fat_value(uint32_t cluster, uint32_t& value) const {
    const auto found = fat_values_.find(cluster);
    if (found == fat_values_.end()) return false;
    value = found->second;
    return true;
}

// A live folder's clusters in chain order; a chain that comes back to one of
// its clusters, or leaves the volume, ends there.
std::vector<uint32_t> FatDirCache::live_chain(uint32_t start, TBuffer& fat_reader) {
    std::vector<uint32_t> chain;
    std::unordered_set<uint32_t> seen;
    // The chain 5, 9, 12, 9 yields 5, 9, 12, because the second insert of 9 fails. A free entry's
    // 0 fails the lower bound.
    for (uint32_t cluster = start; cluster >= 2 && cluster < cluster_limit_ && seen.insert(cluster).second;) {
        chain.push_back(cluster);
        const uint32_t next = fat_entry(fat_reader, layout_, cluster);
        fat_values_[cluster] = next;
        cluster = next;
    }
    return chain;
}

void FatDirCache::read_ahead(uint32_t root, TBuffer& fat_reader) {
    const auto cluster_bytes = static_cast<std::size_t>(layout_.cluster_bytes());
    // Entries must fill a cluster exactly, and a zero size would become a divisor in load.
    if (cluster_bytes == 0 || cluster_bytes % fat_dir::kSize != 0) return;
    if (root == 0) {
        const int64_t start = layout_.root_start_sector() * layout_.bps;
        const int64_t bytes = layout_.root_bytes();
        if (bytes > 0 && start + bytes <= volume_bytes_ && static_cast<std::size_t>(bytes) <= memory_cap_) {
            root_.resize(static_cast<std::size_t>(bytes));
            if (read(start, root_.data(), root_.size()))
                held_bytes_ += root_.size();
            else
                root_.clear();
        }
    }

    // Each live folder is queued once, so folders that name each other cannot loop forever.
    // Deleted starts stay out of this set: a live folder may begin at the same cluster and must
    // still be followed.
    std::unordered_set<uint32_t> met{root};
    std::vector<uint32_t> level{root};
    std::vector<uint32_t> deleted_starts;  // the last level's deleted folders: read with this one, not followed
    // Runs once more when only deleted starts remain, so those of the deepest level are loaded
    // too.
    while ((!level.empty() || !deleted_starts.empty()) && held_bytes_ < memory_cap_) {
        // The level's chains, looked up in position order so the FAT is read forwards.
        std::sort(level.begin(), level.end());
        std::vector<std::vector<uint32_t>> chains;
        std::vector<uint32_t> wanted = std::move(deleted_starts);
        deleted_starts.clear();
        for (const uint32_t start : level) {
            if (start == 0) continue;  // the root region, read above
            chains.push_back(live_chain(start, fat_reader));
            wanted.insert(wanted.end(), chains.back().begin(), chains.back().end());
        }
        load(std::move(wanted));

        // The next level: the live folders these name, and the first
        // clusters of the deleted ones.
        std::vector<uint32_t> next;
        // Returns false at the end mark, which stops the scan of the whole chain, and true when
        // the entries run on into the next cluster.
        auto scan_entries = [&](std::span<const std::byte> bytes) {
            for (std::size_t at = 0; at + fat_dir::kSize <= bytes.size(); at += fat_dir::kSize) {
                const Bytes entry = bytes.subspan(at, fat_dir::kSize);
                const uint8_t first = u8(entry, fat_dir::kName);
                if (first == 0) return false;  // the folder's end
                const uint8_t attributes = u8(entry, fat_dir::kAttributes);
                // Dot entries are passed over because they lead back to the folder itself or its
                // parent.
                if (attributes == fat_dir::kAttrLongName || !(attributes & fat_dir::kAttrDirectory) ||
                    (attributes & fat_dir::kAttrVolumeLabel) || first == '.')
                    continue;
                // A high half of 1 and a low half of 2 give cluster 65538.
                const uint32_t start = static_cast<uint32_t>(u16le(entry, fat_dir::kFirstClusterHigh)) << 16 |
                                       u16le(entry, fat_dir::kFirstClusterLow);
                if (start < 2 || start >= cluster_limit_) continue;
                if (first == fat_dir::kDeletedMark)
                    deleted_starts.push_back(start);
                else if (met.insert(start).second)
                    next.push_back(start);
            }
            return true;
        };
        // Sorting put 0 in front, if present. A root region that was not read is empty and adds
        // nothing.
        if (!level.empty() && level.front() == 0) scan_entries(root_);
        for (const auto& chain : chains) {
            for (const uint32_t cluster : chain) {
                // Looks only at what load stored. A gap ends this chain's scan, and folders named
                // after it are left to the walk.
                const auto found = clusters_.find(cluster);
                if (found == clusters_.end() || !scan_entries(found->second)) break;
            }
        }
        level = std::move(next);
    }
}

}  // namespace tallowin
