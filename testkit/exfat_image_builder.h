#pragma once
// Composes small exFAT volumes in memory for tests, benchmarks and fuzz
// seeds: a boot region with its checksum (and its backup), one FAT, the
// allocation bitmap, an up-case table and the root folder, then entry sets,
// chains and content placed where a test wants them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tallowin::testing {

struct ExfatGeometry {
    int sector_shift = 9;
    int cluster_shift = 3;  // 4 KiB clusters of 512-byte sectors
    uint32_t cluster_count = 512;
    uint32_t fat_offset = 24;  // sectors
    // The up-case table: whole (Latin letters), cut to `upcase_units`
    // units, or left out.
    enum class Upcase { whole, short_table, none } upcase = Upcase::whole;
    uint32_t bitmap_bytes = 0;  // 0: as many as the cluster count needs
};

// One file entry set.
struct ExfatSet {
    std::u16string name;
    uint64_t size = 0;
    uint64_t valid = UINT64_MAX;  // UINT64_MAX: the size
    uint32_t first_cluster = 0;
    bool no_fat_chain = true;
    bool folder = false;
    bool deleted = true;
    // exFAT timestamp fields; 0x80 | steps is a valid UTC offset.
    uint32_t modified = (41u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 3u;  // 2021-03-04 05:06:06
    uint8_t modified_utc = 0;
    // Damage: a secondary count other than the entries written, a wrong
    // checksum, a name length other than the name's.
    int secondary_count = -1;  // -1: the right one
    bool bad_checksum = false;
    int name_length = -1;      // -1: the name's
};

class ExfatImageBuilder {
public:
    explicit ExfatImageBuilder(ExfatGeometry geometry = {});

    const ExfatGeometry& geometry() const { return geometry_; }
    int64_t cluster_bytes() const { return int64_t{1} << (geometry_.sector_shift + geometry_.cluster_shift); }
    uint32_t root_cluster() const { return root_cluster_; }
    // The first cluster nothing of the builder's own uses.
    uint32_t first_free_cluster() const { return first_free_; }

    // Writes a set into a folder (its first cluster) at entry slot `slot`;
    // the slot after it. Slots past the first cluster go on in
    // `next_cluster`, or without one in the clusters that follow the first.
    int put_set(uint32_t folder_cluster, int slot, const ExfatSet& set, uint32_t next_cluster = 0);
    // Fills slots `from` to `to` (exclusive) of a folder's first cluster with
    // unused entries, as deleted leftovers: an entry of type 0 would end
    // the folder there.
    void fill_unused(uint32_t folder_cluster, int from, int to);
    // Marks clusters in use (or free) in the bitmap.
    void set_used(uint32_t first, uint32_t count, bool used = true);
    void set_fat(uint32_t cluster, uint32_t value);
    // A FAT chain over the clusters given, ended by the end mark.
    void chain(const std::vector<uint32_t>& clusters);
    // Content bytes at a cluster (as many clusters as they need).
    void put_content(uint32_t cluster, const std::vector<std::byte>& bytes);
    void put_bytes(int64_t offset, const std::vector<std::byte>& bytes);
    int64_t cluster_offset(uint32_t cluster) const;
    // Makes the main boot region's checksum wrong.
    void damage_boot_checksum();
    void damage_backup_boot();

    std::shared_ptr<std::vector<std::byte>> image() const;

private:
    void write_boot_region(int64_t start);
    ExfatGeometry geometry_;
    std::vector<std::byte> bytes_;
    uint32_t heap_offset_ = 0;
    // The bitmap from cluster 2 (as many clusters as it needs), then the
    // up-case table, then the root folder.
    uint32_t bitmap_cluster_ = 2;
    uint32_t upcase_cluster_ = 3;
    uint32_t root_cluster_ = 4;
    uint32_t first_free_ = 5;
};

// Deterministic content of `size` bytes.
std::vector<std::byte> pattern_bytes(std::size_t size, uint32_t seed);

}  // namespace tallowin::testing
