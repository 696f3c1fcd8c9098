#pragma once
// The bytes of a FAT volume's folders, read ahead in few, large requests.
//
// A scan walks folders depth first, one entry at a time. Read as it walks,
// every folder would cost a request of its own and a window of the content
// after it, and on a disk a seek. Instead the live folder tree is read ahead
// level by level: each level's folder clusters (and the first clusters of
// the deleted folders it names) sorted by position and read with neighbours
// joined into one request, so a disk head sweeps one way per level. The
// walk then takes its entries from here; a cluster not held here (past the
// memory cap, unreadable, or met only through a deleted folder) is read on
// its own, one cluster, when the walk gets there.
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "disk/platform.h"
#include "disk/tbuffer.h"
#include "fat/fat_layout.h"

namespace tallowin {

class FatDirCache {
public:
    // `volume_bytes`: where reads of the volume end (what its own reader may
    // read); clusters past it are never held, so a walk meets them as before.
    FatDirCache(Platform& platform, char letter, const FatLayout& layout, uint32_t cluster_limit,
                int64_t volume_bytes, std::size_t memory_cap = kDefaultMemoryCap);

    // Reads the live folder tree ahead: from the root (cluster `root`; 0 is
    // the FAT12/16 root region), following each live folder's chain through
    // `fat_reader`.
    void read_ahead(uint32_t root, TBuffer& fat_reader);

    // Reads `clusters` ahead, in position order with neighbours joined.
    void read_clusters(std::vector<uint32_t> clusters) { load(std::move(clusters)); }

    // The FAT12/16 root region, when held.
    std::span<const std::byte> root_region() const { return root_; }
    // A folder cluster's bytes; loaded on its own when not yet held (empty
    // when it cannot be read: the caller's reader takes over then).
    std::span<const std::byte> cluster(uint32_t cluster);
    // The walk is past the cluster: its bytes are not needed again.
    void release(uint32_t cluster);
    // The FAT entry of `cluster` when the read-ahead looked it up.
    bool fat_value(uint32_t cluster, uint32_t& value) const;

    static constexpr std::size_t kDefaultMemoryCap = std::size_t{256} << 20;
    static constexpr int64_t kLargestRequest = int64_t{4} << 20;

private:
    bool fits(uint32_t cluster) const;
    // Reads the clusters in position order, neighbours joined.
    void load(std::vector<uint32_t> clusters);
    bool read(int64_t offset, std::byte* destination, std::size_t count);
    std::vector<uint32_t> live_chain(uint32_t start, TBuffer& fat_reader);

    Platform& platform_;
    char letter_;
    const FatLayout& layout_;
    uint32_t cluster_limit_;
    int64_t volume_bytes_;
    std::size_t memory_cap_;
    std::size_t held_bytes_ = 0;
    std::vector<std::byte> root_;
    std::unordered_map<uint32_t, std::vector<std::byte>> clusters_;
    std::unordered_map<uint32_t, uint32_t> fat_values_;
};

}  // namespace tallowin
