// Recovers a large contiguous deleted file from a generated FAT32 image and
// compares its throughput with a plain sequential read of the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <vector>

#include "bench_support.h"
#include "disk/le.h"
#include "fat/fat_boot_sector.h"
#include "fat/fat_dir_entry.h"
#include "fat/fat_recover.h"
#include "commands/drive_probe.h"

namespace {

using namespace tallowin;

// Lays out a FAT32 volume whose one file is deleted but fills consecutive clusters, then times a
// plain read, a plain copy and `recover_fat_file` over the same bytes. The constants below fix the
// layout, and `generate` and `main` both find the file through `cluster_offset`, so the plain
// passes start exactly where the file's data begins. An untimed read goes first, so that the
// passes compared all start from a filled page cache.
constexpr uint32_t kSector = 512;
constexpr uint32_t kClusterSectors = 8;
constexpr uint32_t kCluster = kSector * kClusterSectors;
constexpr int64_t kFileBytes = int64_t{512} << 20;
// FAT entries 0 and 1, the root's cluster, 131,072 clusters of file and 1,024 spare ones: 132,099,
// so the highest cluster number is 132,098.
constexpr uint32_t kClusters = 2 + 1 + static_cast<uint32_t>(kFileBytes / kCluster) + 1024;
constexpr uint32_t kReserved = 32;
// Four bytes an entry, rounded up to whole sectors: 528,396 bytes take 1,033 sectors, which puts
// the data area at sector 2,098.
constexpr uint32_t kFatSectors = (kClusters * 4 + kSector - 1) / kSector;
constexpr uint32_t kDataSector = kReserved + 2 * kFatSectors;
constexpr uint32_t kFirstCluster = 3;

// Data clusters are numbered from 2, so a smaller number would wrap around. Cluster 3 starts at
// sector 2,098 + 8 = 2,106, which is byte 1,078,272.
int64_t cluster_offset(uint32_t cluster) { return (int64_t{kDataSector} + int64_t{cluster - 2} * kClusterSectors) * kSector; }

// `head` holds everything in front of the file's first cluster (boot sector, both FATs and the
// root folder), so the content can follow it in the stream without a seek.
void generate(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::byte> head(static_cast<std::size_t>(cluster_offset(kFirstCluster)));
    using namespace fat_boot;
    std::memcpy(head.data() + 3, "MSWIN4.1", 8);
    write_le<uint16_t>(head, kBytesPerSector, kSector);
    write_le<uint8_t>(head, kSectorsPerCluster, kClusterSectors);
    write_le<uint16_t>(head, kReservedSectors, kReserved);
    write_le<uint8_t>(head, kFatCount, 2);
    write_le<uint8_t>(head, 0x15, 0xF8);
    write_le<uint32_t>(head, kTotalSectors32, kDataSector + (kClusters - 2) * kClusterSectors);
    write_le<uint32_t>(head, kFatSize32, kFatSectors);
    write_le<uint32_t>(head, kRootCluster, 2);
    write_le<uint16_t>(head, kSignature, 0xAA55);
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const std::size_t fat = (kReserved + copy * kFatSectors) * std::size_t{kSector};
        write_le<uint32_t>(head, fat, 0x0FFFFFF8);
        write_le<uint32_t>(head, fat + 4, 0x0FFFFFFF);
        write_le<uint32_t>(head, fat + 8, 0x0FFFFFFF);  // the root; the deleted file's chain is zeroed
    }
    auto entry = MutableBytes(head).subspan(static_cast<std::size_t>(cluster_offset(2)), 32);
    // The deleted mark stands in place of the name's first character; together they fill the 11
    // bytes of the 8.3 name.
    std::memcpy(entry.data(), "\xE5" "IG     BIN", 11);
    write_le<uint8_t>(entry, fat_dir::kAttributes, 0x20);
    write_le<uint16_t>(entry, fat_dir::kFirstClusterLow, kFirstCluster);
    write_le<uint32_t>(entry, fat_dir::kFileSize, static_cast<uint32_t>(kFileBytes));
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // The fixed seed gives the same content on every run. The blocks are 1 MiB, which divides the
    // file size evenly, so the loop ends exactly at the file's last byte.
    std::mt19937_64 random(7);
    std::vector<uint64_t> block(1 << 17);
    for (int64_t written = 0; written < kFileBytes; written += static_cast<int64_t>(block.size() * 8)) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    out.close();
    // The stream is closed first so that its buffered bytes are in the file before it is
    // lengthened. This adds the 1,024 spare clusters and makes the image as long as the sector
    // count in the boot sector says.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(cluster_offset(kClusters)));
}

}  // namespace

int main() {
    const std::string image = "/tmp/tallowin-recover-bench.img";
    // /dev/shm is kept in memory, so the cost of writing to a disk stays out of the recovery and
    // copy times.
    const std::string out_dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    const std::string output = out_dir + "/tallowin-recover-bench.out";
    generate(image);
    std::filesystem::remove(output);

    const int64_t file_offset = cluster_offset(kFirstCluster);
    int64_t read_bytes = 0;
    bench::plain_read_seconds(image, file_offset, kFileBytes, read_bytes);  // warm the page cache
    const double plain = bench::plain_read_seconds(image, file_offset, kFileBytes, read_bytes);
    const double copy = bench::plain_copy_seconds(image, file_offset, kFileBytes, output + ".copy");

    bench::SilentHost host;
    Session session(host);
    session.platform.map_drive('c', image);
    DriveInfo drive = probe_drive(session, 'c');
    session.DriveList.push_back(drive);
    // Filled in by hand instead of by a scan, so it has to agree with the directory entry that
    // `generate` wrote.
    FileInfo file;
    file.file_system = FileSystem::fat32;
    file.letter = 'c';
    file.first_cluster = kFirstCluster;
    file.size = kFileBytes;
    session.BatchTotal = kFileBytes;
    const auto start = std::chrono::steady_clock::now();
    const bool done_whole = recover_fat_file(session, file, output).done_whole();
    const double recovery = bench::seconds_since(start);
    const bool whole = std::filesystem::file_size(output) == static_cast<uintmax_t>(kFileBytes) && done_whole;

    const double mib = static_cast<double>(kFileBytes) / (1 << 20);
    std::cout << "FAT32 recovery of a contiguous " << mib << " MiB file (4 KiB clusters), output in " << out_dir << "\n";
    std::cout << "  plain sequential read: " << mib / plain << " MiB/s\n";
    std::cout << "  recovery:              " << mib / recovery << " MiB/s (read and write), " << (whole ? "whole" : "NOT WHOLE")
              << "\n";
    std::cout << "  plain copy (read and write 1 MiB blocks): " << mib / copy << " MiB/s\n";
    // Both times cover the same bytes, so dividing the seconds gives the ratio of the speeds: 0.2
    // s for the plain read and 0.4 s for the recovery print 0.5.
    std::cout << "  recovery / plain read throughput: " << plain / recovery << "\n";
    std::cout << "  recovery / plain copy throughput: " << copy / recovery << "\n";
    std::cout << "  peak memory " << bench::peak_memory_mib() << " MiB\n";
    std::filesystem::remove(output);
    std::filesystem::remove(image);
    return whole ? 0 : 1;
}
