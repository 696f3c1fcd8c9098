// Writes a composed exFAT volume of about 120,000 directory entries for the
// benchmark against The Sleuth Kit: 100 folders of 400 files (three entries
// each), every other file deleted, each file one cluster of its own content.
//
//   exfat_bench_volume IMAGE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "exfat_image_builder.h"

// Builds the whole image in memory through `ExfatImageBuilder` and writes it out in one go at the
// end. Two running values carry the layout: `next` hands out clusters in rising order, so a
// folder's own clusters come just before those of its files, and the slot returned by `put_set` is
// passed to the next call on the same folder. Exits with 2 on wrong usage and 1 when the output
// stream has failed.
int main(int argc, char** argv) {
    using namespace tallowin::testing;
    if (argc != 2) {
        std::cerr << "usage: exfat_bench_volume IMAGE\n";
        return 2;
    }
    constexpr uint32_t kFolders = 100;
    constexpr uint32_t kFilesPerFolder = 400;
    // 400 files x 3 entries x 32 bytes = 38,400 bytes: 9 whole clusters of 4096 and a rest, so 10.
    constexpr uint32_t kFolderClusters = kFilesPerFolder * 3 * 32 / 4096 + 1;
    constexpr uint32_t kRootClusters = 3;
    const uint32_t clusters = 8 + kRootClusters + kFolders * (kFolderClusters + kFilesPerFolder);
    ExfatImageBuilder builder(ExfatGeometry{.cluster_count = clusters});
    // The root folder goes on in the clusters right after its first.
    const uint32_t root = builder.root_cluster();
    builder.set_used(root + 1, kRootClusters - 1);
    builder.chain({root, root + 1, root + 2});
    uint32_t next = builder.first_free_cluster();
    int root_slot = 3;
    for (uint32_t f = 0; f < kFolders; ++f) {
        const uint32_t folder = next;
        next += kFolderClusters;
        builder.set_used(folder, kFolderClusters);
        ExfatSet set;
        // Letter and digit together keep the names unique: f = 27 gives `Folder B-1`.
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
            // 1000 to 3999 bytes, so the content never outgrows its one cluster.
            const auto content = pattern_bytes(1000 + (i * 37) % 3000, f * kFilesPerFolder + i);
            builder.put_content(cluster, content);
            // A deleted file's content is in the image too, but its cluster is not marked used;
            // `next` has already moved past it, so no later file takes it.
            if (!deleted) builder.set_used(cluster, 1);
            ExfatSet file;
            std::string name = "IMG_" + std::to_string(100000 + f * kFilesPerFolder + i) + ".JPG";
            file.name.assign(name.begin(), name.end());
            file.first_cluster = cluster;
            file.size = content.size();
            file.deleted = deleted;
            slot = builder.put_set(folder, slot, file);
        }
    }
    const auto image = builder.image();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->size()));
    return out ? 0 : 1;
}
