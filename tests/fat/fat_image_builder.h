/*
 * Lays out an empty FAT volume in a memory buffer and lets a test place FAT links, directory
 * entries and cluster contents in it one by one. The constructor sizes the buffer, writes the boot
 * sector and fills the reserved FAT entries; later calls write straight into the same bytes.
 * Positions are worked out from the one geometry that the boot sector also describes. Directory
 * entries and cluster chains are written independently, so a test must call both for a consistent
 * file and can leave one out to build a damaged one.
 */
#pragma once
// Composes tiny FAT12/16/32 volumes in memory from named fields, so each
// edge case of the FAT engine is a few lines.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/le.h"
#include "fat/fat_boot_sector.h"
#include "fat/fat_dir_entry.h"
#include "support/test_volume.h"

namespace tallowin::testing {

// The fields are not checked against each other. The FAT must have room for the clusters a test
// uses: 16 sectors of 512 bytes hold 4096 FAT16 entries, so the highest cluster is 4095.
struct FatGeometry {
    int width = 16;
    uint16_t bps = 512;
    uint8_t spc = 1;
    uint16_t rsv = 1;
    uint8_t nfat = 2;
    uint16_t root_entries = 512;  // 0 on FAT32
    uint32_t fat_sectors = 16;
    uint32_t total_sectors = 8192;
    uint32_t root_cluster = 2;    // FAT32
};

// Where a directory entry goes: a directory's cluster (0 = the FAT12/16 root)
// and the entry's index from the start of that cluster or region.
struct Slot {
    uint32_t cluster = 0;
    uint32_t index = 0;
};

struct ShortEntry {
    std::string name83 = "FILE    TXT";  // 11 bytes, blank-padded
    uint8_t attributes = 0x20;
    uint32_t first_cluster = 0;
    uint32_t size = 0;
    // The year counts from 1980 in the top seven bits, so 39 stands for 2019; month and day follow
    // in four and five bits.
    uint16_t write_date = (39 << 9) | (8 << 5) | 22;  // 2019-08-22
    // Seconds are stored in steps of two, so 7 stands for 14 and odd seconds cannot be expressed.
    uint16_t write_time = (15 << 11) | (37 << 5) | 7;  // 15:37:14
    uint16_t create_date = (39 << 9) | (8 << 5) | 22;
    uint16_t create_time = (15 << 11) | (37 << 5) | 7;
    bool deleted = false;
    uint8_t case_flags = 0;  // byte 12: 0x08 base name, 0x10 extension in lower case
};

class FatImageBuilder {
public:
    // With image_bytes at 0 the buffer is as large as the geometry says. Another value makes it
    // differ from the size in the boot sector, but it must still hold the boot sector and the FATs
    // written here.
    explicit FatImageBuilder(FatGeometry geometry, std::size_t image_bytes = 0) : g_(geometry) {
        const std::size_t size = image_bytes ? image_bytes : static_cast<std::size_t>(g_.total_sectors) * g_.bps;
        image_ = make_image(size);
        write_boot_sector();
        // set_fat cuts the value to the FAT's width, so this becomes 0xFF8 on FAT12 and 0xFFF8 on
        // FAT16.
        set_fat(0, 0x0FFFFFF8);
        set_fat(1, 0x0FFFFFFF);
        // The FAT32 root directory is an ordinary cluster chain and needs an end mark; on FAT12/16
        // it is a fixed region outside the FAT.
        if (g_.width == 32) set_fat(g_.root_cluster, 0x0FFFFFFF);
    }

    Image image() const { return image_; }
    const FatGeometry& geometry() const { return g_; }
    std::vector<std::byte>& bytes() { return *image_; }

    int64_t cluster_bytes() const { return int64_t{g_.spc} * g_.bps; }
    int64_t root_offset() const { return (int64_t{g_.rsv} + int64_t{g_.nfat} * g_.fat_sectors) * g_.bps; }
    // With the default geometry the root starts at (1 + 2 * 16) * 512 = 16896 and the data at
    // 16896 + 512 * 32 = 33280. FAT32 has no root region, so there the two are the same.
    int64_t data_offset() const {
        return g_.width == 32 ? root_offset() : root_offset() + int64_t{g_.root_entries} * 32;
    }
    // Cluster numbers start at 2, so cluster 5 of the default geometry lies three clusters in, at
    // 33280 + 3 * 512 = 34816.
    int64_t cluster_offset(uint32_t cluster) const { return data_offset() + (int64_t{cluster} - 2) * cluster_bytes(); }
    int64_t slot_offset(Slot slot) const {
        return (slot.cluster == 0 ? root_offset() : cluster_offset(slot.cluster)) + int64_t{slot.index} * 32;
    }

    // Writes a FAT entry into every FAT copy.
    void set_fat(uint32_t cluster, uint32_t value) {
        for (uint32_t copy = 0; copy < g_.nfat; ++copy) {
            const int64_t fat = (int64_t{g_.rsv} + int64_t{copy} * g_.fat_sectors) * g_.bps;
            switch (g_.width) {
                case 12: {
                    // A FAT12 entry takes one and a half bytes, so neighbours share a byte.
                    // Cluster 2 uses the low 12 bits of the word at byte 3, cluster 3 the high 12
                    // bits of the word at byte 4; the mask keeps the neighbour's four bits.
                    const int64_t at = fat + cluster + cluster / 2;
                    uint16_t word = u16le(bytes(), static_cast<std::size_t>(at));
                    word = cluster % 2 ? static_cast<uint16_t>((word & 0x000F) | ((value & 0xFFF) << 4))
                                       : static_cast<uint16_t>((word & 0xF000) | (value & 0xFFF));
                    write_le<uint16_t>(bytes(), static_cast<std::size_t>(at), word);
                    break;
                }
                case 16: write_le<uint16_t>(bytes(), static_cast<std::size_t>(fat + 2 * cluster), static_cast<uint16_t>(value)); break;
                default: write_le<uint32_t>(bytes(), static_cast<std::size_t>(fat + 4 * int64_t{cluster}), value); break;
            }
        }
    }

    // Links the clusters in order and ends the chain.
    void chain(const std::vector<uint32_t>& clusters) {
        // {5, 6, 9} writes 5 -> 6, 6 -> 9 and an end mark in 9. An empty list writes nothing.
        for (std::size_t i = 0; i < clusters.size(); ++i)
            set_fat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0x0FFFFFFF);
    }

    void put_entry(Slot slot, const ShortEntry& entry) {
        auto raw = entry_bytes(slot);
        // A name shorter than 11 bytes leaves the rest of the name field as it was, so names
        // should come padded. The deletion mark goes in afterwards and replaces the first
        // character.
        std::memcpy(raw.data(), entry.name83.data(), std::min<std::size_t>(11, entry.name83.size()));
        if (entry.deleted) raw[0] = std::byte{fat_dir::kDeletedMark};
        using namespace fat_dir;
        write_le<uint8_t>(raw, kAttributes, entry.attributes);
        write_le<uint8_t>(raw, kCaseFlags, entry.case_flags);
        write_le<uint16_t>(raw, kCreationTime, entry.create_time);
        write_le<uint16_t>(raw, kCreationDate, entry.create_date);
        write_le<uint16_t>(raw, kFirstClusterHigh, static_cast<uint16_t>(entry.first_cluster >> 16));
        write_le<uint16_t>(raw, kWriteTime, entry.write_time);
        write_le<uint16_t>(raw, kWriteDate, entry.write_date);
        write_le<uint16_t>(raw, kFirstClusterLow, static_cast<uint16_t>(entry.first_cluster & 0xFFFF));
        write_le<uint32_t>(raw, kFileSize, entry.size);
    }

    // The long-name entries of `name` in the slots before the short entry
    // (last part first, as on disk), then the short entry; returns the slot
    // after it. Consecutive slots run on in the given follow-up clusters.
    Slot put_file(Slot slot, const std::u16string& long_name, const ShortEntry& entry,
                  const std::vector<uint32_t>& next_clusters = {}) {
        // Rounds up to whole pieces of 13 characters: 13 give one piece, 14 give two.
        const std::size_t parts = long_name.empty() ? 0 : (long_name.size() + 12) / 13;
        std::size_t next = 0;
        // Moves on to the next follow-up cluster once the current one is full, at index 16 for
        // 512-byte clusters. The fixed root has no clusters to change, and with no follow-up left
        // the index simply runs on.
        auto step = [&](Slot s) {
            ++s.index;
            if (s.cluster != 0 && int64_t{s.index} * 32 >= cluster_bytes() && next < next_clusters.size())
                s = Slot{next_clusters[next++], 0};
            return s;
        };
        uint8_t checksum = 0;  // of the 8.3 name, as each piece carries it
        // Rotates the sum right by one bit within a byte, then adds the next character: 'A' gives
        // 0x41, and 'B' after it 0xA0 + 0x42 = 0xE2. It uses the name before the deletion mark, so
        // a deleted file's pieces still carry the checksum of the original name.
        for (std::size_t i = 0; i < 11 && i < entry.name83.size(); ++i)
            checksum = static_cast<uint8_t>(((checksum & 1) << 7) + (checksum >> 1) + static_cast<uint8_t>(entry.name83[i]));
        for (std::size_t part = parts; part > 0; --part) {
            put_long_name_entry(slot, long_name, part - 1, part == parts, entry.deleted, checksum);
            slot = step(slot);
        }
        put_entry(slot, entry);
        return step(slot);
    }

    void put_long_name_entry(Slot slot, const std::u16string& name, std::size_t part, bool last, bool deleted,
                             uint8_t checksum = 0) {
        auto raw = entry_bytes(slot);
        std::array<char16_t, 13> units{};
        // The name is followed by one zero and then 0xFFFF as padding; a name that exactly fills
        // its last piece gets neither.
        units.fill(0xFFFF);
        for (std::size_t i = 0; i < 13; ++i) {
            const std::size_t at = part * 13 + i;
            if (at < name.size()) units[i] = name[at];
            else if (at == name.size()) units[i] = 0;
        }
        // Of two pieces the last is numbered 0x42 and the first 0x01. On deleted entries the mark
        // replaces the number, leaving only their position to tell the order.
        raw[0] = std::byte(deleted ? fat_dir::kDeletedMark : static_cast<uint8_t>((part + 1) | (last ? 0x40 : 0)));
        write_le<uint8_t>(raw, fat_dir::kAttributes, fat_dir::kAttrLongName);
        write_le<uint8_t>(raw, fat_lfn::kChecksum, checksum);
        // The 13 characters sit in runs of five, six and two, around the attribute and checksum
        // bytes and the cluster field.
        const std::size_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (std::size_t i = 0; i < 13; ++i) write_le<uint16_t>(raw, offsets[i], units[i]);
    }

    // "." and ".." of a directory whose first cluster is `cluster`.
    void put_dot_entries(uint32_t cluster, uint32_t parent_cluster, bool deleted_dots = false) {
        // The parent cluster is written as given; by FAT convention it is 0 when the parent is the
        // root directory.
        ShortEntry dot{".          ", fat_dir::kAttrDirectory, cluster};
        ShortEntry dotdot{"..         ", fat_dir::kAttrDirectory, parent_cluster};
        dot.deleted = dotdot.deleted = deleted_dots;
        put_entry(Slot{cluster, 0}, dot);
        put_entry(Slot{cluster, 1}, dotdot);
    }

    // Overwrites the whole cluster, so a directory cluster has to be filled before entries are put
    // into it.
    void fill_cluster(uint32_t cluster, std::byte value) {
        std::memset(bytes().data() + cluster_offset(cluster), std::to_integer<int>(value),
                    static_cast<std::size_t>(cluster_bytes()));
    }

    MutableBytes entry_bytes(Slot slot) {
        return MutableBytes(bytes()).subspan(static_cast<std::size_t>(slot_offset(slot)), 32);
    }

private:
    void write_boot_sector() {
        using namespace fat_boot;
        MutableBytes boot(bytes().data(), 512);
        boot[0] = std::byte{0xEB};
        boot[1] = std::byte{0x3C};
        boot[2] = std::byte{0x90};
        std::memcpy(boot.data() + 3, "MSWIN4.1", 8);
        write_le<uint16_t>(boot, kBytesPerSector, g_.bps);
        write_le<uint8_t>(boot, kSectorsPerCluster, g_.spc);
        write_le<uint16_t>(boot, kReservedSectors, g_.rsv);
        write_le<uint8_t>(boot, kFatCount, g_.nfat);
        // FAT32 gets 0 here whatever the geometry holds, so its default of 512 need not be changed
        // for a FAT32 volume.
        write_le<uint16_t>(boot, kRootEntries, g_.width == 32 ? 0 : g_.root_entries);
        // Only one of the two size fields is written: 8192 sectors fit the 16-bit one, while 65536
        // or more, and any FAT32 volume, use the 32-bit one.
        if (g_.total_sectors < 0x10000 && g_.width != 32)
            write_le<uint16_t>(boot, kTotalSectors16, static_cast<uint16_t>(g_.total_sectors));
        else
            write_le<uint32_t>(boot, kTotalSectors32, g_.total_sectors);
        write_le<uint8_t>(boot, 0x15, 0xF8);
        if (g_.width == 32) {
            write_le<uint32_t>(boot, kFatSize32, g_.fat_sectors);
            write_le<uint32_t>(boot, kRootCluster, g_.root_cluster);
            std::memcpy(boot.data() + kFsType32, "FAT32   ", 8);
        } else {
            write_le<uint16_t>(boot, kFatSize16, static_cast<uint16_t>(g_.fat_sectors));
            write_le<uint8_t>(boot, 0x26, 0x29);
            write_le<uint32_t>(boot, 0x27, 0x12345678);     // volume serial
            std::memcpy(boot.data() + 0x2B, "NO NAME    ", 11);
            std::memcpy(boot.data() + kFsType16, g_.width == 12 ? "FAT12   " : "FAT16   ", 8);
        }
        write_le<uint16_t>(boot, kSignature, 0xAA55);
    }

    FatGeometry g_;
    Image image_;
};

}  // namespace tallowin::testing
