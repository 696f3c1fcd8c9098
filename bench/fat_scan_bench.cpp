// Scans a generated FAT32 image with 116,000 files in 2,000 folders, half of
// them deleted, and reports entries per second and peak memory; when The
// Sleuth Kit is installed, times `fls -r -d` on the same image. Then scans
// a sparse, nearly empty 64 GiB FAT32 volume of two million free clusters,
// which the normal scan must not read (the search for folders no path
// reaches is the deep scan's).
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "bench_support.h"
#include "io_model.h"
#include "scan_run.h"
#include "disk/le.h"
#include "fat/fat_boot_sector.h"
#include "fat/fat_dir_entry.h"

namespace {

using namespace tallowin;

// Changing these counts moves the whole layout, and the expected findings follow them. The root
// takes clusters 2 to 17, the folders 18 to 2017 and the files 2018 to 118017.
constexpr uint32_t kFolders = 2000;
constexpr uint32_t kFilesPerFolder = 58;  // with the folders and their dot entries: 122,000 entries
constexpr uint32_t kBenchSectorBytes = 512;
constexpr uint32_t kClusterSectors = 8;
constexpr uint32_t kClusterBytes = kBenchSectorBytes * kClusterSectors;
constexpr uint32_t kReserved = 32;
// Includes the two reserved numbers 0 and 1, so the last valid cluster is kClusters - 1. The spare
// 4096 hold the root's 16 clusters and leave 4080 free. The total, 122,098, is also well above the
// 65,525 clusters from which a volume counts as FAT32.
constexpr uint32_t kClusters = 2 + kFolders + kFolders * kFilesPerFolder + 4096;
// Four bytes a cluster, rounded up to whole sectors: 488,392 bytes make 954 sectors, which puts
// the data area at sector 32 + 2 * 954 = 1940.
constexpr uint32_t kFatSectors = (kClusters * 4 + kBenchSectorBytes - 1) / kBenchSectorBytes;
constexpr uint32_t kDataSector = kReserved + 2 * kFatSectors;

// Writes at absolute offsets; ranges nobody writes stay holes that read as zeros.
struct Writer {
    std::fstream file;
    void at(int64_t offset, const void* data, std::size_t size) {
        file.seekp(offset);
        file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
};

// Data clusters are numbered from 2, so cluster 2 lies at sector 1940, byte 993,280. The
// subtraction is unsigned: a cluster below 2 would wrap to a huge offset.
int64_t cluster_offset(uint32_t cluster) {
    return (int64_t{kDataSector} + int64_t{cluster - 2} * kClusterSectors) * kBenchSectorBytes;
}

// Fills one 32-byte short entry. The name must hold at least 11 bytes, as 11 are copied without a
// length check. Deletion replaces only the first name byte; the cluster and size stay, which is
// what a scan has to go on.
void put_entry(std::vector<std::byte>& dir, std::size_t index, const std::string& name83, uint8_t attributes,
               uint32_t first, uint32_t size, bool deleted) {
    auto entry = MutableBytes(dir).subspan(index * 32, 32);
    std::memcpy(entry.data(), name83.data(), 11);
    if (deleted) entry[0] = std::byte{fat_dir::kDeletedMark};
    write_le<uint8_t>(entry, fat_dir::kAttributes, attributes);
    // FAT dates pack years since 1980, month and day: 40, 3 and 4 give 4 March 2020.
    write_le<uint16_t>(entry, fat_dir::kWriteDate, (40 << 9) | (3 << 5) | 4);
    write_le<uint16_t>(entry, fat_dir::kCreationDate, (40 << 9) | (3 << 5) | 4);
    write_le<uint16_t>(entry, fat_dir::kFirstClusterHigh, static_cast<uint16_t>(first >> 16));
    write_le<uint16_t>(entry, fat_dir::kFirstClusterLow, static_cast<uint16_t>(first & 0xFFFF));
    write_le<uint32_t>(entry, fat_dir::kFileSize, size);
}

std::string numbered(const char* prefix, uint32_t n, const char* extension) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%06u%s", prefix, n, extension);
    return name;
}

// A sparse image: only the boot sector, the FATs and the directories are written.
void generate(const std::string& path) {
    Writer out;
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    // The offset of the cluster after the last one is the volume's end. The file must already
    // exist to be resized, and opening it for both reading and writing next keeps that size.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(cluster_offset(kClusters)));
    out.file.open(path, std::ios::binary | std::ios::in | std::ios::out);

    std::vector<std::byte> boot(512);
    using namespace fat_boot;
    std::memcpy(boot.data() + 3, "MSWIN4.1", 8);
    write_le<uint16_t>(boot, fat_boot::kBytesPerSector, kBenchSectorBytes);
    write_le<uint8_t>(boot, fat_boot::kSectorsPerCluster, kClusterSectors);
    write_le<uint16_t>(boot, kReservedSectors, kReserved);
    write_le<uint8_t>(boot, kFatCount, 2);
    write_le<uint8_t>(boot, 0x15, 0xF8);
    // Sectors before the data area plus 8 for each real cluster: 1940 + 122,096 * 8 = 978,708,
    // which matches the file's size.
    write_le<uint32_t>(boot, kTotalSectors32, kDataSector + (kClusters - 2) * kClusterSectors);
    write_le<uint32_t>(boot, kFatSize32, kFatSectors);
    write_le<uint32_t>(boot, kRootCluster, 2);
    std::memcpy(boot.data() + kFsType32, "FAT32   ", 8);
    write_le<uint16_t>(boot, kSignature, 0xAA55);
    out.at(0, boot.data(), boot.size());

    // Built whole in memory and written last, once the loops below have set the chains. Entries
    // left at zero mean free clusters.
    std::vector<std::byte> fat(static_cast<std::size_t>(kFatSectors) * kBenchSectorBytes);
    auto set_fat = [&](uint32_t cluster, uint32_t value) { write_le<uint32_t>(fat, cluster * 4, value); };
    set_fat(0, 0x0FFFFFF8);
    set_fat(1, 0x0FFFFFFF);
    set_fat(2, 0x0FFFFFFF);

    // The root holds the folders; it needs several clusters.
    const uint32_t root_clusters = (kFolders * 32 + kClusterBytes - 1) / kClusterBytes;
    std::vector<std::byte> root(static_cast<std::size_t>(root_clusters) * kClusterBytes);
    uint32_t next_cluster = 2 + root_clusters;
    // Links the root's clusters in order, 2 to 3 and on to 17, which gets the end mark. This
    // replaces the end mark set for cluster 2 above.
    for (uint32_t c = 2; c < 2 + root_clusters; ++c) set_fat(c, c + 1 < 2 + root_clusters ? c + 1 : 0x0FFFFFFF);
    // Files begin after the block reserved for the folders, so the root and the folders stay
    // contiguous; structures() relies on that.
    uint32_t file_cluster = next_cluster + kFolders;
    for (uint32_t folder = 0; folder < kFolders; ++folder) {
        const uint32_t folder_cluster = next_cluster + folder;
        set_fat(folder_cluster, 0x0FFFFFFF);
        put_entry(root, folder, numbered("D", folder, " ") + "   ", fat_dir::kAttrDirectory, folder_cluster, 0, false);
        // One cluster holds 128 entries, so the two dot entries leave room for at most 126 files.
        // The zeros after the last entry end the directory.
        std::vector<std::byte> dir(kClusterBytes);
        put_entry(dir, 0, ".          ", fat_dir::kAttrDirectory, folder_cluster, 0, false);
        // A parent that is the root is written as cluster 0, not as the root's real number.
        put_entry(dir, 1, "..         ", fat_dir::kAttrDirectory, 0, 0, false);
        for (uint32_t i = 0; i < kFilesPerFolder; ++i) {
            const bool deleted = i % 2 == 0;
            if (!deleted) set_fat(file_cluster, 0x0FFFFFFF);  // a deleted file's chain is zeroed
            put_entry(dir, 2 + i, numbered("F", folder * kFilesPerFolder + i, "  TXT"), 0x20, file_cluster, 3000,
                      deleted);
            // Advances for deleted files too, so no live file reuses their clusters.
            ++file_cluster;
        }
        out.at(cluster_offset(folder_cluster), dir.data(), dir.size());
    }
    for (uint32_t c = 0; c < root_clusters; ++c)
        out.at(cluster_offset(2 + c), root.data() + c * kClusterBytes, kClusterBytes);
    out.at(int64_t{kReserved} * kBenchSectorBytes, fat.data(), fat.size());
    // The second FAT copy follows the first directly and is identical.
    out.at((int64_t{kReserved} + kFatSectors) * kBenchSectorBytes, fat.data(), fat.size());
}

// A 64 GiB FAT32 volume of 32 KiB clusters holding one folder with one
// deleted file: the FATs and the two directory clusters are all it writes.
constexpr uint32_t kLargeClusterSectors = 64;
constexpr uint64_t kLargeBytes = uint64_t{64} << 30;

// The cluster count is taken from the whole volume, system area included, so the FAT comes out
// slightly larger than the data area needs: 2,097,152 clusters give 16,384 sectors a copy, and
// data starts at sector 32,800.
void generate_large(const std::string& path) {
    const uint32_t clusters = static_cast<uint32_t>(kLargeBytes / (kBenchSectorBytes * kLargeClusterSectors));
    const uint32_t fat_sectors = (clusters * 4 + kBenchSectorBytes - 1) / kBenchSectorBytes;
    const int64_t data_sector = kReserved + 2 * int64_t{fat_sectors};
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(path, kLargeBytes);
    Writer out;
    out.file.open(path, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<std::byte> boot(512);
    using namespace fat_boot;
    std::memcpy(boot.data() + 3, "MSWIN4.1", 8);
    write_le<uint16_t>(boot, kBytesPerSector, kBenchSectorBytes);
    write_le<uint8_t>(boot, kSectorsPerCluster, kLargeClusterSectors);
    write_le<uint16_t>(boot, kReservedSectors, kReserved);
    write_le<uint8_t>(boot, kFatCount, 2);
    write_le<uint8_t>(boot, 0x15, 0xF8);
    write_le<uint32_t>(boot, kTotalSectors32, static_cast<uint32_t>(kLargeBytes / kBenchSectorBytes));
    write_le<uint32_t>(boot, kFatSize32, fat_sectors);
    write_le<uint32_t>(boot, kRootCluster, 2);
    std::memcpy(boot.data() + kFsType32, "FAT32   ", 8);
    write_le<uint16_t>(boot, kSignature, 0xAA55);
    out.at(0, boot.data(), boot.size());
    // Only the first 4 KiB of each FAT copy is written; the rest is a hole, and its zeros mark the
    // clusters free.
    std::vector<std::byte> fat(4096);
    write_le<uint32_t>(fat, 0, 0x0FFFFFF8);
    write_le<uint32_t>(fat, 4, 0x0FFFFFFF);
    write_le<uint32_t>(fat, 8, 0x0FFFFFFF);   // the root
    write_le<uint32_t>(fat, 12, 0x0FFFFFFF);  // its folder
    for (int copy = 0; copy < 2; ++copy)
        out.at((int64_t{kReserved} + copy * int64_t{fat_sectors}) * kBenchSectorBytes, fat.data(), fat.size());
    const int64_t cluster_bytes = int64_t{kLargeClusterSectors} * kBenchSectorBytes;
    const auto large_offset = [&](uint32_t cluster) { return data_sector * kBenchSectorBytes + int64_t{cluster - 2} * cluster_bytes; };
    std::vector<std::byte> root(static_cast<std::size_t>(cluster_bytes));
    put_entry(root, 0, "FOLDER     ", fat_dir::kAttrDirectory, 3, 0, false);
    out.at(large_offset(2), root.data(), root.size());
    std::vector<std::byte> dir(static_cast<std::size_t>(cluster_bytes));
    put_entry(dir, 0, ".          ", fat_dir::kAttrDirectory, 3, 0, false);
    put_entry(dir, 1, "..         ", fat_dir::kAttrDirectory, 0, 0, false);
    // Cluster 100 keeps a zero FAT entry and no content is written there, so the file exists only
    // as this deleted entry.
    put_entry(dir, 2, "GONE    TXT", 0x20, 100, 3000, true);
    out.at(large_offset(3), dir.data(), dir.size());
}

// The FAT, the root and the folders: what a scan of the image must read.
std::vector<bench::Extent> structures() {
    const uint32_t root_clusters = (kFolders * 32 + kClusterBytes - 1) / kClusterBytes;
    // Only the first FAT copy is counted. The root and folders form one extent of 16 + 2000
    // clusters.
    return {{int64_t{kReserved} * kBenchSectorBytes, int64_t{kFatSectors} * kBenchSectorBytes},
            {cluster_offset(2), int64_t{root_clusters + kFolders} * kClusterBytes}};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "/tmp/tallowin-fat-bench.img";
    generate(path);
    const uint64_t entries = uint64_t{kFolders} * (kFilesPerFolder + 2) + kFolders;

    // The cold scan comes first because any scan fills the page cache again. When the pages cannot
    // be dropped, an empty result stands in and the cold figure is left out.
    const bench::ScanRun cold_first = bench::drop_cached_pages(path) ? bench::scan_image(path, nullptr) : bench::ScanRun{};
    const bench::ScanRun run = bench::scan_image(path, nullptr);
    const double elapsed = run.seconds;

    std::cout << "FAT32 scan: " << entries << " directory entries in " << kFolders << " folders, "
              << run.found << " deleted files found\n";
    // The peak covers the whole process so far, including the buffers that generated the image,
    // not the scan alone.
    std::cout << "  time " << elapsed << " s, " << static_cast<uint64_t>(entries / elapsed) << " entries/s, peak memory "
              << bench::peak_memory_mib() << " MiB\n";
    if (cold_first.seconds > 0)
        std::cout << "  page cache dropped first: " << cold_first.seconds << " s; cold / warm = "
                  << cold_first.seconds / elapsed << "\n";
    // The logged scan is a separate run, so recording the reads does not weigh on the times above.
    bench::ReadLog log;
    bench::scan_image(path, &log);
    bench::print_io_report(log, structures());
    if (bench::tool_installed("fls")) {
        const double fls = bench::time_command("fls -r -d " + path);
        if (fls > 0)
            std::cout << "  fls -r -d: " << fls << " s; fls time / ours = " << fls / elapsed << "\n";
        else
            std::cout << "  fls -r -d failed on the image\n";
    } else {
        std::cout << "  The Sleuth Kit (fls) is not installed: no comparison\n";
    }
    // The image is removed even when its path was given; a further argument keeps it.
    if (argc <= 2) std::filesystem::remove(path);

    const std::string large = path + ".64g";
    generate_large(large);
    const bench::ScanRun large_run = bench::scan_image(large, nullptr);
    std::cout << "FAT32 64 GiB sparse volume, 2,097,152 clusters of 32 KiB nearly all free: " << large_run.found
              << " deleted file(s) found in " << large_run.seconds << " s, peak memory " << bench::peak_memory_mib()
              << " MiB\n";
    bench::ReadLog large_log;
    bench::scan_image(large, &large_log);
    // Repeats the FAT size sum of generate_large and must change with it: 16,384 sectors, 8 MiB.
    // The root and its folder are the two clusters right after both copies.
    const int64_t large_fat = int64_t{(kLargeBytes / (kBenchSectorBytes * kLargeClusterSectors) * 4 + kBenchSectorBytes - 1) /
                                      kBenchSectorBytes} * kBenchSectorBytes;
    const int64_t large_cluster = int64_t{kLargeClusterSectors} * kBenchSectorBytes;
    bench::print_io_report(large_log, {{int64_t{kReserved} * kBenchSectorBytes, large_fat},
                                       {int64_t{kReserved} * kBenchSectorBytes + 2 * large_fat, 2 * large_cluster}});
    std::filesystem::remove(large);
    // Success depends on the findings alone, not on speed: 58,000 deleted files in the first image
    // and exactly one in the large volume.
    return run.found == static_cast<int32_t>(kFolders * kFilesPerFolder / 2) && large_run.found == 1 ? 0 : 1;
}
