/*
 * Composes an exFAT volume in memory by handing out clusters in sequence: the root's three, then
 * for each folder its directory clusters followed by one cluster per file. While placing them it
 * records the extents of the root and the folders, and it counts files and deletions, so a scan's
 * reads and findings can be checked against them. The finished image is then parsed to add the
 * remaining metadata extents.
 */
#include "exfat_bench_volume.h"

#include <string>

#include "disk/le.h"
#include "exfat/exfat_entry.h"
#include "exfat/exfat_volume.h"
#include "exfat_image_builder.h"

namespace tallowin::bench {

ExfatBenchVolume make_exfat_bench_volume() {
    using namespace tallowin::testing;
    constexpr uint32_t kFolders = 100;
    constexpr uint32_t kFilesPerFolder = 400;
    // A file takes three 32-byte entries, so 400 files need 38,400 bytes: 9 whole clusters, and
    // the added one holds the remainder, 10 in all.
    constexpr uint32_t kFolderClusters = kFilesPerFolder * 3 * 32 / 4096 + 1;
    // 100 folder sets of three entries after the first three slots take 9,696 bytes, more than two
    // clusters hold.
    constexpr uint32_t kRootClusters = 3;
    const uint32_t clusters = 8 + kRootClusters + kFolders * (kFolderClusters + kFilesPerFolder);
    ExfatImageBuilder builder(ExfatGeometry{.cluster_count = clusters});
    ExfatBenchVolume made;
    made.cluster_count = clusters;
    // The root folder goes on in the clusters right after its first.
    const uint32_t root = builder.root_cluster();
    builder.set_used(root + 1, kRootClusters - 1);
    builder.chain({root, root + 1, root + 2});
    made.structures.push_back({builder.cluster_offset(root), kRootClusters * builder.cluster_bytes()});
    uint32_t next = builder.first_free_cluster();
    int root_slot = 3;
    for (uint32_t f = 0; f < kFolders; ++f) {
        const uint32_t folder = next;
        next += kFolderClusters;
        builder.set_used(folder, kFolderClusters);
        made.structures.push_back({builder.cluster_offset(folder), kFolderClusters * builder.cluster_bytes()});
        ExfatSet set;
        // The letter cycles and the digit counts the cycles, so names stay distinct: folder 0 is
        // "Folder A-0", folder 99 "Folder V-3". More than 260 folders would run past the digit 9.
        set.name = u"Folder " + std::u16string(1, static_cast<char16_t>(u'A' + f % 26)) + u"-" +
                   std::u16string(1, static_cast<char16_t>(u'0' + f / 26));
        set.folder = true;
        set.deleted = false;
        set.first_cluster = folder;
        set.size = int64_t{kFolderClusters} * 4096;
        root_slot = builder.put_set(root, root_slot, set);
        int slot = 0;
        for (uint32_t i = 0; i < kFilesPerFolder; ++i) {
            const uint32_t cluster = next++;
            const bool deleted = i % 2 == 0;
            // Sizes run from 1000 to 3999 bytes, so content always fits its single 4 KiB cluster.
            const auto content = pattern_bytes(1000 + (i * 37) % 3000, f * kFilesPerFolder + i);
            builder.put_content(cluster, content);
            if (!deleted) builder.set_used(cluster, 1);
            ExfatSet file;
            // Names are 14 characters, within the 15 of one name entry; a longer name would break
            // the three-entry sum behind kFolderClusters.
            std::string name = "IMG_" + std::to_string(100000 + f * kFilesPerFolder + i) + ".JPG";
            file.name.assign(name.begin(), name.end());
            file.first_cluster = cluster;
            file.size = content.size();
            file.deleted = deleted;
            slot = builder.put_set(folder, slot, file);
            ++made.files;
            made.deleted_files += deleted;
        }
    }
    made.folders = kFolders;
    made.image = builder.image();

    // The boot region and the FAT as the boot sector places them; the
    // bitmap and the up-case table as the root's entries do.
    std::string why;
    const auto layout = read_exfat_layout(*made.image, why);
    if (layout) {
        made.structures.push_back({0, 12 * layout->sector_bytes()});
        made.structures.push_back({layout->fat_start(), int64_t{layout->fat_length} << layout->sector_shift});
        // Only the root's first cluster is searched, so both entries must lie there.
        const Bytes entries = slice(*made.image, static_cast<std::size_t>(layout->cluster_offset(root)),
                                    static_cast<std::size_t>(layout->cluster_bytes()));
        for (std::size_t offset = 0; offset + exfat_entry::kSize <= entries.size(); offset += exfat_entry::kSize) {
            const uint8_t type = u8(entries, offset + exfat_entry::kType);
            if (type != exfat_entry::kAllocationBitmap && type != exfat_entry::kUpcaseTable) continue;
            made.structures.push_back({layout->cluster_offset(u32le(entries, offset + exfat_entry::kFirstCluster)),
                                       static_cast<int64_t>(u64le(entries, offset + exfat_entry::kDataLength))});
        }
    }
    return made;
}

}  // namespace tallowin::bench
