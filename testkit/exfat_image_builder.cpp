/*
 * Lays out an exFAT volume in one in-memory byte vector and lets a caller place folder entries,
 * cluster chains and content in it. The constructor derives the layout from the geometry, sizes
 * the vector and writes the volume's own structures. After that, each call patches the same bytes
 * at once, so a later write wins over an earlier one. Entry sets, bitmap and FAT are independent:
 * placing a set marks no cluster used and links no chain, so the caller does both. image() copies
 * out the current state.
 */
#include "exfat_image_builder.h"

#include <algorithm>

#include "disk/le.h"

namespace tallowin::testing {
namespace {

MutableBytes span_of(std::vector<std::byte>& bytes) { return {bytes.data(), bytes.size()}; }

// The exFAT name hash: rotate right by one bit, then add the next byte, low byte of each unit
// first. Only a to z are up-cased, as in the whole up-case table, so "a" and "A" hash alike.
uint16_t hash_of(const std::u16string& name) {
    uint16_t hash = 0;
    for (char16_t unit : name) {
        const auto upper = static_cast<uint16_t>(unit >= u'a' && unit <= u'z' ? unit - 32 : unit);
        for (const uint8_t byte : {static_cast<uint8_t>(upper & 0xFF), static_cast<uint8_t>(upper >> 8)})
            hash = static_cast<uint16_t>(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + byte);
    }
    return hash;
}

}  // namespace

std::vector<std::byte> pattern_bytes(std::size_t size, uint32_t seed) {
    std::vector<std::byte> bytes(size);
    // Xorshift never leaves a state of zero; the added 1 makes seed 0 start from 1.
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::byte>(state & 0xFF);
    }
    return bytes;
}

ExfatImageBuilder::ExfatImageBuilder(ExfatGeometry geometry) : geometry_(geometry) {
    const int64_t sector = int64_t{1} << geometry_.sector_shift;
    // Cluster numbers start at 2, so the FAT has two entries more than there are clusters. By
    // default (512 + 2) * 4 = 2056 bytes take 5 sectors, and the heap start, 24 + 5 = 29, rounds
    // up to sector 32.
    const int64_t fat_sectors = ((int64_t{geometry_.cluster_count} + 2) * 4 + sector - 1) / sector;
    const int64_t cluster_sectors = int64_t{1} << geometry_.cluster_shift;
    // The heap starts on a cluster boundary after the FAT.
    heap_offset_ = static_cast<uint32_t>((geometry_.fat_offset + fat_sectors + cluster_sectors - 1) / cluster_sectors *
                                         cluster_sectors);
    const int64_t total = heap_offset_ + int64_t{geometry_.cluster_count} * cluster_sectors;
    bytes_.assign(static_cast<std::size_t>(total * sector), std::byte{0});
    // One bit per cluster, rounded up to bytes and then to clusters: 512 clusters need 64 bytes,
    // so 1 cluster, which puts the table at 3, the root at 4 and the first free cluster at 5.
    const uint32_t bitmap_clusters =
        static_cast<uint32_t>(((geometry_.cluster_count + 7) / 8 + cluster_bytes() - 1) / cluster_bytes());
    upcase_cluster_ = bitmap_cluster_ + bitmap_clusters;
    root_cluster_ = upcase_cluster_ + 1;
    first_free_ = root_cluster_ + 1;
    // A boot region records the volume length, heap offset and root cluster, so all three must be
    // final before this. The backup follows at sector 12.
    write_boot_region(0);
    write_boot_region(12 * sector);
    // The FAT's first two entries, and the builder's own clusters: the
    // bitmap's NoFatChain run, the table and the root.
    set_fat(0, 0xFFFFFFF8);
    set_fat(1, 0xFFFFFFFF);
    for (uint32_t c = upcase_cluster_; c <= root_cluster_; ++c) set_fat(c, 0xFFFFFFFF);
    // The count runs from cluster 2 through the root: a root at 4 gives 3 clusters.
    set_used(2, root_cluster_ - 1);

    // The up-case table: a-z to A-Z, everything else itself.
    std::vector<std::byte> table;
    // 64 units stop short of 'a' (97), so the short table holds no letter mapping at all.
    const uint32_t units = geometry_.upcase == ExfatGeometry::Upcase::short_table ? 64 : 128;
    for (uint32_t u = 0; u < units; ++u) {
        const uint16_t upper = static_cast<uint16_t>(u >= 'a' && u <= 'z' ? u - 32 : u);
        table.push_back(static_cast<std::byte>(upper & 0xFF));
        table.push_back(static_cast<std::byte>(upper >> 8));
    }
    uint32_t table_sum = 0;
    for (const std::byte b : table) table_sum = ((table_sum & 1) ? 0x80000000u : 0) + (table_sum >> 1) + std::to_integer<uint8_t>(b);
    put_content(upcase_cluster_, table);

    // The root folder: label, bitmap, up-case table.
    const int64_t root = cluster_offset(root_cluster_);
    MutableBytes image = span_of(bytes_);
    write_le<uint8_t>(image, static_cast<std::size_t>(root), 0x83);
    const auto bitmap_entry = static_cast<std::size_t>(root + 32);
    write_le<uint8_t>(image, bitmap_entry, 0x81);
    write_le<uint32_t>(image, bitmap_entry + 0x14, bitmap_cluster_);
    // An override changes only the length recorded in the entry, not the clusters reserved.
    const uint32_t bitmap_bytes =
        geometry_.bitmap_bytes != 0 ? geometry_.bitmap_bytes : (geometry_.cluster_count + 7) / 8;
    write_le<uint64_t>(image, bitmap_entry + 0x18, bitmap_bytes);
    // A type of 0 would end the root folder here and hide sets placed from slot 3 on; 0x41 has the
    // in-use bit (0x80) clear and is passed over.
    if (geometry_.upcase == ExfatGeometry::Upcase::none) write_le<uint8_t>(image, static_cast<std::size_t>(root + 64), 0x41);
    if (geometry_.upcase != ExfatGeometry::Upcase::none) {
        const auto upcase_entry = static_cast<std::size_t>(root + 64);
        write_le<uint8_t>(image, upcase_entry, 0x82);
        write_le<uint32_t>(image, upcase_entry + 0x04, table_sum);
        write_le<uint32_t>(image, upcase_entry + 0x14, upcase_cluster_);
        write_le<uint64_t>(image, upcase_entry + 0x18, table.size());
    }
}

void ExfatImageBuilder::write_boot_region(int64_t start) {
    const auto sector = static_cast<std::size_t>(int64_t{1} << geometry_.sector_shift);
    MutableBytes region = span_of(bytes_).subspan(static_cast<std::size_t>(start), sector * 12);
    std::fill(region.begin(), region.end(), std::byte{0});
    const char* name = "EXFAT   ";
    write_le<uint8_t>(region, 0, 0xEB);
    write_le<uint8_t>(region, 1, 0x76);
    write_le<uint8_t>(region, 2, 0x90);
    for (int i = 0; i < 8; ++i) write_le<uint8_t>(region, static_cast<std::size_t>(3 + i), static_cast<uint8_t>(name[i]));
    const int64_t fat_sectors = ((int64_t{geometry_.cluster_count} + 2) * 4 + static_cast<int64_t>(sector) - 1) /
                                static_cast<int64_t>(sector);
    write_le<uint64_t>(region, 0x48, bytes_.size() / sector);
    write_le<uint32_t>(region, 0x50, geometry_.fat_offset);
    write_le<uint32_t>(region, 0x54, static_cast<uint32_t>(fat_sectors));
    write_le<uint32_t>(region, 0x58, heap_offset_);
    write_le<uint32_t>(region, 0x5C, geometry_.cluster_count);
    write_le<uint32_t>(region, 0x60, root_cluster_);
    write_le<uint32_t>(region, 0x64, 0x1234ABCD);
    write_le<uint16_t>(region, 0x68, 0x0100);
    write_le<uint8_t>(region, 0x6C, static_cast<uint8_t>(geometry_.sector_shift));
    write_le<uint8_t>(region, 0x6D, static_cast<uint8_t>(geometry_.cluster_shift));
    write_le<uint8_t>(region, 0x6E, 1);
    write_le<uint8_t>(region, 0x6F, 0x80);
    write_le<uint16_t>(region, 0x1FE, 0xAA55);
    // The eight extended boot sectors carry the mark at their own end, while the first has it at
    // byte 510 whatever the sector size.
    for (int s = 1; s <= 8; ++s) write_le<uint16_t>(region, sector * static_cast<std::size_t>(s) + sector - 2, 0xAA55);
    uint32_t sum = 0;
    for (std::size_t i = 0; i < sector * 11; ++i) {
        // The volume flags and the percentage in use can change on a live volume without a new
        // checksum, so exFAT leaves these three bytes out.
        if (i == 0x6A || i == 0x6B || i == 0x70) continue;
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + u8(region, i);
    }
    // The twelfth sector repeats the sum of the first eleven throughout: 128 copies in 512 bytes.
    // It must come after every other field.
    for (std::size_t i = 0; i < sector; i += 4) write_le<uint32_t>(region, sector * 11 + i, sum);
}

// Cluster 2 is the first of the heap. By default it lies at 32 * 512 = 16384, and cluster 5 at
// 16384 + 3 * 4096 = 28672.
int64_t ExfatImageBuilder::cluster_offset(uint32_t cluster) const {
    return (int64_t{heap_offset_} << geometry_.sector_shift) + (int64_t{cluster} - 2) * cluster_bytes();
}

// Bit 0 of the bitmap is cluster 2, so cluster 11 is bit 1 of byte 1. Freeing clusters never
// lowers first_free_.
void ExfatImageBuilder::set_used(uint32_t first, uint32_t count, bool used) {
    MutableBytes image = span_of(bytes_);
    const int64_t bitmap = cluster_offset(bitmap_cluster_);
    for (uint32_t c = first; c < first + count; ++c) {
        const auto at = static_cast<std::size_t>(bitmap + (c - 2) / 8);
        uint8_t byte = u8(image, at);
        const auto bit = static_cast<uint8_t>(1u << ((c - 2) % 8));
        byte = used ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
        write_le<uint8_t>(image, at, byte);
    }
    if (used) first_free_ = std::max(first_free_, first + count);
}

void ExfatImageBuilder::set_fat(uint32_t cluster, uint32_t value) {
    write_le<uint32_t>(span_of(bytes_), (std::size_t{geometry_.fat_offset} << geometry_.sector_shift) + cluster * 4u, value);
}

// {5, 9, 7} links 5 to 9 and 9 to 7, and ends at 7. The bitmap is left alone; an empty list writes
// nothing.
void ExfatImageBuilder::chain(const std::vector<uint32_t>& clusters) {
    for (std::size_t i = 0; i < clusters.size(); ++i)
        set_fat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFF);
}

// The image does not grow, so the bytes must fit between the offset and its end.
void ExfatImageBuilder::put_bytes(int64_t offset, const std::vector<std::byte>& bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + offset);
}

void ExfatImageBuilder::put_content(uint32_t cluster, const std::vector<std::byte>& bytes) {
    put_bytes(cluster_offset(cluster), bytes);
}

int ExfatImageBuilder::put_set(uint32_t folder_cluster, int slot, const ExfatSet& set, uint32_t next_cluster) {
    // Fifteen units fit in one name entry: a 16-unit name takes 2, which makes a set of 4 entries
    // with a secondary count of 3.
    const int name_entries = static_cast<int>((set.name.size() + 14) / 15);
    const int entries = 2 + name_entries;
    std::vector<std::byte> bytes(static_cast<std::size_t>(entries) * 32);
    MutableBytes b = span_of(bytes);
    write_le<uint8_t>(b, 0, 0x85);
    write_le<uint8_t>(b, 1, static_cast<uint8_t>(set.secondary_count >= 0 ? set.secondary_count : entries - 1));
    write_le<uint16_t>(b, 4, set.folder ? 0x10 : 0x20);
    write_le<uint32_t>(b, 0x08, set.modified);
    write_le<uint32_t>(b, 0x0C, set.modified);
    write_le<uint32_t>(b, 0x10, set.modified);
    write_le<uint8_t>(b, 0x16, set.modified_utc);
    write_le<uint8_t>(b, 0x17, set.modified_utc);
    write_le<uint8_t>(b, 32, 0xC0);
    write_le<uint8_t>(b, 33, static_cast<uint8_t>(set.no_fat_chain ? 0x03 : 0x01));
    write_le<uint8_t>(b, 35, static_cast<uint8_t>(set.name_length >= 0 ? set.name_length : static_cast<int>(set.name.size())));
    write_le<uint16_t>(b, 36, hash_of(set.name));
    write_le<uint64_t>(b, 40, set.valid == UINT64_MAX ? set.size : set.valid);
    write_le<uint32_t>(b, 52, set.first_cluster);
    write_le<uint64_t>(b, 56, set.size);
    for (int e = 0; e < name_entries; ++e) {
        const auto at = static_cast<std::size_t>(64 + e * 32);
        write_le<uint8_t>(b, at, 0xC1);
        for (int c = 0; c < 15; ++c) {
            const auto index = static_cast<std::size_t>(e * 15 + c);
            if (index < set.name.size()) write_le<uint16_t>(b, at + 2 + static_cast<std::size_t>(c) * 2, set.name[index]);
        }
    }
    // Taken while the types still have their in-use bit, and without the two bytes that hold the
    // sum itself.
    uint16_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 2 || i == 3) continue;
        sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + u8(b, i));
    }
    write_le<uint16_t>(b, 2, static_cast<uint16_t>(set.bad_checksum ? sum ^ 0x5A5A : sum));
    // Deleting clears only the top bit of each type (0x85 becomes 0x05) and keeps the sum, so a
    // reader has to restore that bit before comparing checksums.
    if (set.deleted)
        for (int e = 0; e < entries; ++e) {
            const auto at = static_cast<std::size_t>(e * 32);
            write_le<uint8_t>(b, at, static_cast<uint8_t>(u8(b, at) & 0x7F));
        }
    // With 4 KiB clusters, 128 entries fit: a set of 4 at slot 126 puts two entries at the end of
    // the first cluster and two at slots 0 and 1 of the next. A given next_cluster takes every
    // later index, so it serves folders of two clusters.
    const int64_t per_cluster = cluster_bytes() / 32;
    for (int e = 0; e < entries; ++e) {
        const int64_t index = slot + e;
        // Past the first cluster: the next one given, or else the folder's
        // contiguous clusters.
        const uint32_t cluster = index < per_cluster ? folder_cluster
                                 : next_cluster != 0 ? next_cluster
                                                     : folder_cluster + static_cast<uint32_t>(index / per_cluster);
        const int64_t at = cluster_offset(cluster) + (index % per_cluster) * 32;
        std::copy_n(bytes.begin() + e * 32, 32, bytes_.begin() + at);
    }
    return slot + entries;
}

// Only the type byte changes, so a set already in these slots loses its types; fill gaps or call
// this before put_set. The slots must lie within the one cluster.
void ExfatImageBuilder::fill_unused(uint32_t folder_cluster, int from, int to) {
    for (int slot = from; slot < to; ++slot)
        bytes_[static_cast<std::size_t>(cluster_offset(folder_cluster) + slot * 32)] = std::byte{0x41};
}

// Flips the first byte of the checksum sector, number 11. A second call flips it back.
void ExfatImageBuilder::damage_boot_checksum() {
    const auto sector = static_cast<std::size_t>(int64_t{1} << geometry_.sector_shift);
    bytes_[sector * 11] ^= std::byte{0xFF};
}

// The backup's checksum sector is 12 + 11 = 23.
void ExfatImageBuilder::damage_backup_boot() {
    const auto sector = static_cast<std::size_t>(int64_t{1} << geometry_.sector_shift);
    bytes_[sector * 23] ^= std::byte{0xFF};
}

// A copy, so later changes to the builder do not reach an image already handed out.
std::shared_ptr<std::vector<std::byte>> ExfatImageBuilder::image() const {
    return std::make_shared<std::vector<std::byte>>(bytes_);
}

}  // namespace tallowin::testing
