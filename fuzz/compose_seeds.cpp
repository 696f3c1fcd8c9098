// Writes composed volumes as seeds for the volume targets: each one small
// and built to reach a path of the engines that the fixture images do not
// (a free-cluster walk that meets another finding or a folder, or wraps to
// the volume's start; names in the case Windows shows; deleted records that
// claim the same clusters; a source shorter than its volume).
// An exFAT volume of 512-byte clusters whose free clusters hold an old
// folder tree, for the deep scan: a lost folder with a subfolder of two
// clusters, a chained file, two folders that name each other, a set that
// crosses into the next cluster.
//   compose_seeds FOLDER   writes FOLDER/fat/*.seed, FOLDER/ntfs/*.seed and FOLDER/exfat/*.seed
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "exfat_image_builder.h"
#include "fat/fat_image_builder.h"
#include "fuzz_volume.h"
#include "ntfs_image_builder.h"

namespace {

using namespace tallowin;
using namespace tallowin::testing;

// The sparse form: every sector that is not all zeros, and the last sector
// of `size` bytes whatever it holds, so the image ends where the volume (or
// the cut-short source) does.
bool write_seed(const std::filesystem::path& path, const std::vector<std::byte>& image, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::size_t sectors = std::min(size, image.size()) / fuzz::kSectorBytes;
    for (std::size_t number = 0; number < sectors; ++number) {
        const std::byte* sector = image.data() + number * fuzz::kSectorBytes;
        bool empty = true;
        for (std::size_t i = 0; i < fuzz::kSectorBytes && empty; ++i) empty = sector[i] == std::byte{0};
        if (empty && number + 1 != sectors) continue;
        const char header[4] = {static_cast<char>(number), static_cast<char>(number >> 8),
                                static_cast<char>(number >> 16), static_cast<char>(number >> 24)};
        out.write(header, 4);
        out.write(reinterpret_cast<const char*>(sector), static_cast<std::streamsize>(fuzz::kSectorBytes));
    }
    if (!out) std::cerr << "compose_seeds: cannot write " << path << "\n";
    return static_cast<bool>(out);
}

ShortEntry deleted(const char* name83, uint32_t first_cluster, uint32_t size, uint8_t attributes = 0x20) {
    ShortEntry entry{name83, attributes, first_cluster, size};
    entry.deleted = true;
    return entry;
}

// A FAT12 volume of 400 KiB with 512-byte clusters.
FatGeometry small_fat12() {
    return FatGeometry{.width = 12, .spc = 1, .root_entries = 64, .fat_sectors = 2, .total_sectors = 800};
}

// Deleted files whose walks meet where another finding and a deleted folder
// begin, and one whose first cluster a live file holds (rated Overwritten).
std::vector<std::byte> fat_walk_meets_others() {
    FatImageBuilder fat(small_fat12());
    fat.put_file({0, 0}, u"first.bin", deleted("FIRST   BIN", 10, 4 * 512));
    fat.put_file({0, 2}, u"second.bin", deleted("SECOND  BIN", 11, 512));
    fat.put_file({0, 4}, u"", deleted("FOLDER     ", 12, 0, fat_dir::kAttrDirectory));
    fat.put_dot_entries(12, 0);
    fat.put_entry({12, 2}, deleted("INNER   TXT", 13, 100));
    fat.put_entry({0, 5}, ShortEntry{"LIVE    BIN", 0x20, 20, 512});
    fat.chain({20});
    fat.put_entry({0, 6}, deleted("TAKEN   BIN", 20, 700));
    for (uint32_t c = 10; c < 16; ++c) fat.fill_cluster(c, std::byte(0x40 + c));
    fat.fill_cluster(20, std::byte{0x7A});
    return fat.bytes();
}

// A file that starts two clusters before the volume's last and goes on at
// its start, past a cluster in use.
std::vector<std::byte> fat_walk_wraps() {
    const FatGeometry geometry = small_fat12();
    FatImageBuilder fat(geometry);
    const auto data_sectors = static_cast<uint32_t>(geometry.total_sectors - fat.data_offset() / geometry.bps);
    const uint32_t last = data_sectors + 1;
    fat.put_file({0, 0}, u"wrapped.bin", deleted("WRAPPED BIN", last - 1, 4 * 512 - 10));
    fat.put_entry({0, 2}, ShortEntry{"LIVE    BIN", 0x20, 2, 512});
    fat.chain({2});
    for (const uint32_t c : {last - 1, last, 2u, 3u, 4u}) fat.fill_cluster(c, std::byte(0x30 + (c & 0x0F)));
    return fat.bytes();
}

// Lower-case short names kept as upper case with the flag bits of byte 12,
// on a deleted file and on a deleted folder and the file inside it.
std::vector<std::byte> fat_case_bits() {
    FatImageBuilder fat(small_fat12());
    ShortEntry readme = deleted("README  MD ", 10, 300);
    readme.case_flags = 0x18;
    fat.put_entry({0, 0}, readme);
    ShortEntry folder = deleted("SRC        ", 11, 0, fat_dir::kAttrDirectory);
    folder.case_flags = 0x08;
    fat.put_entry({0, 1}, folder);
    fat.put_dot_entries(11, 0);
    ShortEntry inner = deleted("MAIN    CPP", 12, 40);
    inner.case_flags = 0x10;
    fat.put_entry({11, 2}, inner);
    fat.fill_cluster(10, std::byte{'r'});
    fat.fill_cluster(12, std::byte{'m'});
    return fat.bytes();
}

// A FAT32 volume of 16 MiB whose source ends after 192 KiB: the root folder
// is there, the deleted files' clusters partly and wholly past the end.
std::vector<std::byte> fat32_cut_short(std::size_t& kept) {
    FatGeometry geometry{.width = 32, .spc = 8, .rsv = 32, .root_entries = 0, .fat_sectors = 32, .total_sectors = 32768};
    FatImageBuilder fat(geometry);
    fat.put_file({geometry.root_cluster, 0}, u"inside.bin", deleted("INSIDE  BIN", 5, 3 * 4096));
    fat.put_file({geometry.root_cluster, 2}, u"beyond.bin", deleted("BEYOND  BIN", 900, 8192));
    fat.put_file({geometry.root_cluster, 4}, u"across.bin", deleted("ACROSS  BIN", 30, 4 * 4096));
    for (uint32_t c = 5; c < 40; ++c) fat.fill_cluster(c, std::byte(0x20 + c));
    kept = static_cast<std::size_t>(fat.cluster_offset(32));
    return fat.bytes();
}

// What a quick format leaves of a FAT12 volume with 1 KiB clusters: folder
// clusters of the old tree with entries in use (one across the fat_deep
// target's first block boundary), a cluster of the old root that names a
// folder, a folder deleted whole before the format, a "." that names
// another cluster, and one new file over an old file's run.
std::vector<std::byte> fat_old_tree() {
    FatImageBuilder fat(FatGeometry{.width = 12, .spc = 2, .root_entries = 64, .fat_sectors = 2, .total_sectors = 800});
    const auto live = [](const char* name83, uint32_t first, uint32_t size, uint8_t attributes = 0x20) {
        return ShortEntry{name83, attributes, first, size};
    };
    // The old root's second cluster: it names PHOTOS (21) and a file.
    fat.put_entry({10, 0}, live("PHOTOS     ", 21, 0, fat_dir::kAttrDirectory));
    fat.put_file({10, 1}, u"notes.txt", live("NOTES   TXT", 40, 1500));
    fat.put_dot_entries(21, 0);
    fat.put_file({21, 2}, u"picture one.jpg", live("PICTUR~1JPG", 30, 2500));
    fat.put_entry({21, 5}, live("SUB        ", 22, 0, fat_dir::kAttrDirectory));
    fat.put_entry({21, 6}, deleted("GONE    JPG", 50, 700));
    fat.put_dot_entries(22, 21);
    fat.put_entry({22, 2}, live("DEEP    TXT", 33, 900));
    fat.put_dot_entries(23, 0);  // its name went with the old root's first cluster
    fat.put_entry({23, 2}, live("MUSIC   MP3", 60, 4000));
    fat.put_dot_entries(24, 0);  // deleted whole before the format
    fat.put_entry({24, 2}, deleted("TRASH   TXT", 70, 300));
    fat.put_dot_entries(25, 0);
    fat.put_entry({25, 0}, live(".          ", 26, 0, fat_dir::kAttrDirectory));
    fat.put_entry({25, 2}, live("NOT     TXT", 80, 300));
    for (const uint32_t c : {30u, 31u, 32u, 33u, 40u, 41u, 50u, 60u, 61u, 62u, 63u, 70u, 80u})
        fat.fill_cluster(c, std::byte(0x41 + (c & 0x1F)));
    fat.put_entry({0, 0}, live("NEW     TXT", 61, 1024));  // the new volume's file over MUSIC.MP3's run
    fat.chain({61});
    return fat.bytes();
}

// A quick-formatted FAT12 volume of 512-byte clusters whose old folders
// grew while other files were written: a folder's first cluster at 40, its
// later ones at 90 and 70, joined by long names across; another folder's
// later cluster at 80 that nothing joins to its first.
std::vector<std::byte> fat_later_clusters() {
    FatImageBuilder fat(FatGeometry{.width = 12, .spc = 1, .root_entries = 64, .fat_sectors = 2, .total_sectors = 300});
    const auto name = [](int k, bool crossing) {
        const std::string text = crossing ? "the picture that crosses " + std::to_string(k) + ".jpg"
                                          : "picture number " + std::to_string(k) + ".jpg";
        return std::u16string(text.begin(), text.end());
    };
    const auto file = [](int k) {
        std::string short_name = "P" + std::to_string(k);
        short_name += std::string(8 - short_name.size(), ' ') + "JPG";
        return ShortEntry{short_name, 0x20, 100 + static_cast<uint32_t>(k), 500};
    };
    fat.put_dot_entries(40, 0);
    std::vector<uint32_t> later = {90, 70};
    Slot slot{40, 2};
    for (int k = 0; k < 12; ++k) {
        slot = fat.put_file(slot, name(k, k == 4 || k == 9), file(k), later);
        if (!later.empty() && slot.cluster == later.front()) later.erase(later.begin());
    }
    fat.put_dot_entries(41, 0);
    slot = {41, 2};
    for (int k = 12; k < 16; ++k) slot = fat.put_file(slot, name(k, false), file(k));
    slot = {80, 0};
    for (int k = 16; k < 18; ++k) slot = fat.put_file(slot, name(k, false), file(k));
    for (uint32_t c = 100; c < 120; ++c) fat.fill_cluster(c, std::byte(0x41 + (c & 0x1F)));
    return fat.bytes();
}

constexpr int64_t kCreated = 132000000000000000;
constexpr int64_t kChanged = 133000000000000000;

RecordPlan deleted_record(const std::u16string& name, int64_t record_changed) {
    RecordPlan plan;
    plan.times(kCreated, kChanged, record_changed).file_name(5, name);
    return plan;
}

// Three deleted records over the same clusters: the later of the first two
// keeps them, the third (claiming half) loses that half; an intact file
// elsewhere, and a fragmented one that loses one fragment.
std::vector<std::byte> ntfs_shared_clusters() {
    NtfsImageBuilder ntfs;
    const int64_t cluster = ntfs.cluster_size();
    struct Claim {
        const char16_t* name;
        std::vector<ImageRun> runs;
        uint64_t log_sequence;
    };
    const Claim claims[] = {
        {u"older.bin", {{100, 8}}, 100},
        {u"latest.bin", {{100, 8}}, 300},
        {u"half.bin", {{104, 8}}, 200},
        {u"pieces.bin", {{120, 2}, {130, 2}, {106, 1}}, 50},
    };
    int32_t number = 20;
    for (const Claim& claim : claims) {
        RecordPlan plan = deleted_record(claim.name, kChanged);
        int64_t clusters = 0;
        for (const ImageRun& run : claim.runs) clusters += run.clusters;
        plan.add(ntfs.non_resident_data(claim.runs, clusters * cluster - 100));
        plan.log_sequence = claim.log_sequence;
        ntfs.record(number++) = plan;
    }
    ntfs.record(number) = deleted_record(u"intact.bin", kChanged);
    ntfs.record(number).add(ntfs.non_resident_data({{200, 2}}, 2 * cluster));
    std::vector<std::byte> content(static_cast<std::size_t>(cluster), std::byte{0x55});
    for (const int64_t lcn : {100, 104, 108, 120, 130, 200}) ntfs.write_clusters(lcn, content);
    return ntfs.build();
}

// An NTFS volume of 1 MiB whose source ends after 128 KiB: the MFT is
// there, the files' clusters are not.
std::vector<std::byte> ntfs_cut_short(std::size_t& kept) {
    NtfsImageBuilder ntfs;
    const int64_t cluster = ntfs.cluster_size();
    ntfs.record(20) = deleted_record(u"early.bin", kChanged);
    ntfs.record(20).add(ntfs.non_resident_data({{28, 4}}, 4 * cluster));
    ntfs.record(21) = deleted_record(u"late.bin", kChanged);
    ntfs.record(21).add(ntfs.non_resident_data({{150, 2}}, 2 * cluster));
    std::vector<std::byte> content(static_cast<std::size_t>(cluster), std::byte{0x66});
    for (const int64_t lcn : {28, 29, 30, 31, 150}) ntfs.write_clusters(lcn, content);
    kept = static_cast<std::size_t>(30 * cluster);
    return ntfs.build();
}

std::vector<std::byte> exfat_old_tree() {
    ExfatImageBuilder builder(ExfatGeometry{.cluster_shift = 0, .cluster_count = 600});
    const auto file = [](std::u16string name, uint32_t first, uint64_t size, bool chained = false) {
        ExfatSet set;
        set.name = std::move(name);
        set.first_cluster = first;
        set.size = size;
        set.no_fat_chain = !chained;
        return set;
    };
    const auto folder = [&](std::u16string name, uint32_t first, uint32_t clusters) {
        ExfatSet set = file(std::move(name), first, clusters * uint64_t{512});
        set.folder = true;
        set.deleted = false;
        return set;
    };
    int slot = builder.put_set(100, 0, file(u"gone.txt", 200, 1500));
    slot = builder.put_set(100, slot, file(u"chained.bin", 210, 1200, true));
    builder.put_set(100, slot, folder(u"Sub", 110, 2));
    builder.fill_unused(110, 0, 14);
    builder.put_set(110, 14, file(u"across.txt", 220, 10));
    builder.put_set(111, 1, file(u"b.txt", 221, 10));
    slot = builder.put_set(120, 0, folder(u"Y", 121, 1));
    builder.put_set(120, slot, file(u"x.txt", 222, 10));
    slot = builder.put_set(121, 0, folder(u"X", 120, 1));
    builder.put_set(121, slot, file(u"y.txt", 223, 10));
    builder.put_content(200, pattern_bytes(1500, 1));
    return *builder.image();
}

// A folder whose clusters lie apart, joined only by the sets across their
// boundaries: 100 then 300, and 250 then 240 then 230; 330 begins with
// secondaries no set ends.
std::vector<std::byte> exfat_joined_clusters() {
    ExfatImageBuilder builder(ExfatGeometry{.cluster_shift = 0, .cluster_count = 400});
    const auto file = [](std::u16string name, uint32_t first) {
        ExfatSet set;
        set.name = std::move(name);
        set.first_cluster = first;
        set.size = 10;
        return set;
    };
    builder.put_set(100, 0, file(u"a.txt", 350));
    builder.fill_unused(100, 3, 14);
    builder.put_set(100, 14, file(u"across.txt", 351), 300);
    builder.put_set(300, 1, file(u"b.txt", 352));
    builder.put_set(250, 0, file(u"c.txt", 353));
    builder.fill_unused(250, 3, 14);
    builder.put_set(250, 14, file(u"d.txt", 354), 240);
    builder.put_set(240, 1, file(u"e.txt", 355));
    builder.fill_unused(240, 4, 15);
    builder.put_set(240, 15, file(u"f.txt", 356), 230);
    builder.put_set(230, 2, file(u"g.txt", 357));
    builder.put_set(329, 15, file(u"decoy.txt", 358), 330);
    builder.put_bytes(builder.cluster_offset(329) + 15 * 32, std::vector<std::byte>(32));
    builder.put_set(330, 2, file(u"h.txt", 359));
    builder.put_content(351, pattern_bytes(10, 2));
    return *builder.image();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: compose_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "fat");
    std::filesystem::create_directories(folder / "ntfs");
    std::filesystem::create_directories(folder / "exfat");
    bool ok = true;
    const auto whole = [&](const std::filesystem::path& path, const std::vector<std::byte>& image) {
        ok = write_seed(path, image, image.size()) && ok;
    };
    whole(folder / "fat" / "walk-meets-others.seed", fat_walk_meets_others());
    whole(folder / "fat" / "walk-wraps.seed", fat_walk_wraps());
    whole(folder / "fat" / "case-bits.seed", fat_case_bits());
    whole(folder / "fat" / "old-tree.seed", fat_old_tree());
    whole(folder / "fat" / "later-clusters.seed", fat_later_clusters());
    std::size_t kept = 0;
    const auto fat32 = fat32_cut_short(kept);
    ok = write_seed(folder / "fat" / "fat32-cut-short.seed", fat32, kept) && ok;
    whole(folder / "ntfs" / "shared-clusters.seed", ntfs_shared_clusters());
    const auto ntfs = ntfs_cut_short(kept);
    ok = write_seed(folder / "ntfs" / "cut-short.seed", ntfs, kept) && ok;
    whole(folder / "exfat" / "old-tree.seed", exfat_old_tree());
    whole(folder / "exfat" / "joined-clusters.seed", exfat_joined_clusters());
    return ok ? 0 : 1;
}
