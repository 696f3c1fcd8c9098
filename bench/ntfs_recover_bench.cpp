// Recovers a large fragmented file and a large LZNT1-compressed file from a
// composed NTFS image and compares their throughput with a plain sequential
// read of the image.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <vector>

#include "bench_support.h"
#include "ntfs/ntfs_attribute_header.h"
#include "ntfs/ntfs_recover.h"
#include "ntfs_image_builder.h"
#include "commands/drive_probe.h"

namespace {

using namespace tallowin;
using testing::ByteVector;
using testing::ImageRun;

constexpr int64_t kCluster = 4096;
// NTFS compresses in units of 16 clusters, 64 KiB here.
constexpr int64_t kUnitClusters = 16;
// The fragmented file: 4096 runs of 8 clusters with one free cluster
// between them (128 MiB).
constexpr int64_t kFragments = 4096;
// The free cluster after each run keeps neighbours from touching, so they cannot be joined into
// one long run. Starts are 9 clusters apart: 1024, 1033, 1042.
constexpr int64_t kFragmentClusters = 8;
constexpr int64_t kFragmentedFirst = 1024;
constexpr int64_t kFragmentedBytes = kFragments * kFragmentClusters * kCluster;
// The compressed file: 2048 units of 64 KiB (128 MiB) stored in 3 clusters each.
constexpr int64_t kUnits = 2048;
// 1024 + 4096 * 9 + 16 = cluster 37904, just behind the last fragment.
constexpr int64_t kCompressedFirst = kFragmentedFirst + kFragments * (kFragmentClusters + 1) + 16;
constexpr int64_t kCompressedBytes = kUnits * kUnitClusters * kCluster;
// Reserves the full 16 clusters for each compressed unit though about 3 are stored, so the file
// would fit even if nothing shrank. The total is 71696 clusters, about 280 MiB.
constexpr int64_t kVolumeClusters = kCompressedFirst + kUnits * kUnitClusters + 1024;
constexpr int32_t kFragmentedRecord = 40;
constexpr int32_t kCompressedRecord = 41;

// One 4096-byte LZNT1 chunk of 256 random bytes repeated: the bytes as
// literals, then references of displacement 256.
ByteVector compressed_chunk(std::mt19937& random, ByteVector& content) {
    // Tokens go to body, and out holds what they decode to, so each reference can be built from
    // bytes already produced. The chunk with its header is returned and the plain bytes are
    // appended to content.
    ByteVector body;
    ByteVector out;
    // An index and not a pointer, because body may move in memory as it grows.
    std::size_t flag_at = 0;
    // Starting at 8 makes the first item open a flag byte. One flag byte precedes each group of up
    // to eight items, and a set bit marks that item as a reference.
    int items = 8;
    auto item = [&](bool reference) {
        if (items == 8) {
            flag_at = body.size();
            body.push_back(std::byte{0});
            items = 0;
        }
        if (reference) body[flag_at] |= static_cast<std::byte>(1 << items);
        ++items;
    };
    while (out.size() < 4096) {
        const std::size_t pos = out.size();
        // The first 256 bytes have nothing to refer to, and a reference covers at least 3 bytes,
        // so a tail of one or two is written as literals that still follow the pattern.
        if (pos < 256 || 4096 - pos < 3) {
            const auto b = pos < 256 ? static_cast<std::byte>(random()) : out[pos - 256];
            item(false);
            body.push_back(b);
            out.push_back(b);
            continue;
        }
        // A token's 16 bits are split between displacement and length depending on the position in
        // the chunk. At 256 the loop steps through 255, 127, 63 and 31 and leaves 8 bits for the
        // length; from 2049 on only 4 are left.
        unsigned length_bits = 12;
        for (std::size_t p = pos - 1; p >= 0x10; p >>= 1) --length_bits;
        // 18 is the longest length that 4 bits can hold (15 + 3), so one cap fits every position.
        const std::size_t length = std::min<std::size_t>({18, 4096 - pos, (std::size_t{1} << length_bits) + 2});
        // Displacement is stored less 1 and length less 3. At position 256 with length 18 that is
        // 255 << 8 | 15 = 0xFF0F.
        const auto token = static_cast<uint16_t>((255u << length_bits) | (length - 3));
        item(true);
        body.push_back(static_cast<std::byte>(token & 0xFF));
        body.push_back(static_cast<std::byte>(token >> 8));
        // The source index is taken anew for each byte because out grows inside the loop.
        for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - 256]);
    }
    // The top bits mark a compressed chunk and the low 12 hold the body size less 1. Here 256
    // literals, 214 references and 59 flag bytes make 743 bytes, so the header is 0xB2E6.
    const auto header = static_cast<uint16_t>(0xB000 | (body.size() - 1));
    ByteVector chunk{static_cast<std::byte>(header & 0xFF), static_cast<std::byte>(header >> 8)};
    chunk.insert(chunk.end(), body.begin(), body.end());
    content.insert(content.end(), out.begin(), out.end());
    return chunk;
}

// Aborts on a failed or short write, which also catches a file that could not be opened: a
// measurement on a damaged image would mean nothing.
void put(int fd, const ByteVector& bytes, int64_t offset) {
    if (::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) std::abort();
}

void generate(const std::string& path) {
    testing::NtfsGeometry geometry;
    geometry.clusters = kVolumeClusters;
    // A negative code is a power of two: 2^14 = 16384 bytes. A run takes about 3 bytes in the
    // list, so 4096 of them need some 12 KiB, far more than a 1 KiB record has.
    geometry.record_size_code = -14;  // 16 KiB records hold the long run lists
    geometry.mft_records = 64;
    testing::NtfsImageBuilder builder(geometry);

    std::vector<ImageRun> fragments;
    for (int64_t i = 0; i < kFragments; ++i)
        fragments.push_back({kFragmentedFirst + i * (kFragmentClusters + 1), kFragmentClusters});
    builder.record(kFragmentedRecord).file_name(5, u"fragmented.bin").add(
        builder.non_resident_data(fragments, kFragmentedBytes));

    std::mt19937 random(11);
    ByteVector stored_units;
    ByteVector content;
    std::vector<ImageRun> runs;
    int64_t lcn = kCompressedFirst;
    for (int64_t u = 0; u < kUnits; ++u) {
        ByteVector unit;
        for (int c = 0; c < 16; ++c) {
            const ByteVector chunk = compressed_chunk(random, content);
            unit.insert(unit.end(), chunk.begin(), chunk.end());
        }
        // Sixteen chunks of 745 bytes are 11920 bytes, which round up to 3 clusters. The zeros
        // added by resize also end the unit, as a chunk header of zero means no more chunks.
        const int64_t clusters = (static_cast<int64_t>(unit.size()) + kCluster - 1) / kCluster;
        unit.resize(static_cast<std::size_t>(clusters * kCluster));
        stored_units.insert(stored_units.end(), unit.begin(), unit.end());
        // Each unit is a stored run followed by a sparse one that fills it up to 16 clusters, here
        // 3 + 13. That sparse rest is how NTFS tells a compressed unit from one stored plainly.
        runs.push_back({lcn, clusters});
        runs.push_back({0, kUnitClusters - clusters});
        // Advances by the stored clusters only, so the units lie back to back and one write at
        // kCompressedFirst can place them all.
        lcn += clusters;
    }
    testing::NonResidentOptions compressed;
    compressed.flags = ntfs_attr::kFlagCompressed;
    builder.record(kCompressedRecord).file_name(5, u"packed.bin").add(
        builder.non_resident_data(runs, kCompressedBytes, compressed));

    // The composed image is written first and the file contents afterwards at their clusters, so
    // it cannot cover them.
    const ByteVector image = builder.build();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    put(fd, image, 0);
    std::mt19937_64 words(7);
    ByteVector fragment(static_cast<std::size_t>(kFragmentClusters * kCluster));
    for (const ImageRun& run : fragments) {
        for (std::size_t i = 0; i < fragment.size(); i += 8) {
            const uint64_t w = words();
            std::memcpy(fragment.data() + i, &w, 8);
        }
        put(fd, fragment, run.lcn * kCluster);
    }
    put(fd, stored_units, kCompressedFirst * kCluster);
    ::close(fd);
}

struct Timed {
    double seconds = 0;
    bool whole = false;
};

// Fills in by hand the FileInfo that a scan would supply, so only the recovery is measured.
// drive_index 0 is the drive pushed just above.
Timed recover(const std::string& image, int32_t record, int64_t size, const std::string& output) {
    bench::SilentHost host;
    Session session(host);
    session.platform.map_drive('c', image);
    session.DriveList.push_back(probe_drive(session, 'c'));
    FileInfo file;
    file.file_system = FileSystem::ntfs;
    file.letter = 'c';
    file.drive_index = 0;
    file.entry_id = record;
    file.size = size;
    session.BatchTotal = size;
    // Removes what an earlier run left before the clock starts, so its deletion is not timed.
    std::filesystem::remove(output);
    const auto start = std::chrono::steady_clock::now();
    const bool done_whole = recover_ntfs_file(session, file, output).done_whole();
    // The time is taken before the checks on the output file, which therefore do not count.
    Timed timed{bench::seconds_since(start), false};
    timed.whole = std::filesystem::exists(output) && std::filesystem::file_size(output) == static_cast<uintmax_t>(size) &&
                  done_whole;
    std::filesystem::remove(output);
    return timed;
}

}  // namespace

int main() {
    const std::string image = "/tmp/tallowin-ntfs-recover-bench.img";
    // /dev/shm lies in memory, which keeps the speed of a disk out of the write side.
    const std::string out_dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    const std::string output = out_dir + "/tallowin-ntfs-recover-bench.out";
    generate(image);

    int64_t image_bytes = 0;
    // No limit on the length: the read runs to the end of the image and reports the size in
    // image_bytes.
    constexpr int64_t kWholeImage = std::numeric_limits<int64_t>::max();
    bench::plain_read_seconds(image, 0, kWholeImage, image_bytes);  // warm the page cache so every run reads from memory
    // Seconds per byte, turned into MiB/s further down.
    const double plain = bench::plain_read_seconds(image, 0, kWholeImage, image_bytes) / static_cast<double>(image_bytes);

    const double copy = bench::plain_copy_seconds(image, 0, kFragmentedBytes, output);
    const Timed fragmented = recover(image, kFragmentedRecord, kFragmentedBytes, output);
    const Timed compressed = recover(image, kCompressedRecord, kCompressedBytes, output);

    const double mib = 1 << 20;
    auto rate = [&](double seconds, int64_t bytes) { return static_cast<double>(bytes) / mib / seconds; };
    const double plain_rate = 1.0 / plain / mib;
    std::cout << "NTFS recovery (4 KiB clusters), output in " << out_dir << "\n";
    std::cout << "  plain sequential read of the image (" << image_bytes / (1 << 20) << " MiB): " << plain_rate
              << " MiB/s\n";
    const double copy_rate = rate(copy, kFragmentedBytes);
    std::cout << "  plain copy of " << kFragmentedBytes / (1 << 20) << " MiB (read and write 1 MiB blocks): " << copy_rate
              << " MiB/s\n";
    std::cout << "  fragmented file, " << kFragmentedBytes / (1 << 20) << " MiB in " << kFragments << " runs: "
              << rate(fragmented.seconds, kFragmentedBytes) << " MiB/s, "
              << (fragmented.whole ? "whole" : "NOT WHOLE") << "; ratio to the plain read "
              << rate(fragmented.seconds, kFragmentedBytes) / plain_rate << ", to the plain copy "
              << rate(fragmented.seconds, kFragmentedBytes) / copy_rate << "\n";
    // The rate counts bytes written out, but the 128 MiB of output come from only 24 MiB stored
    // (2048 units of 3 clusters), so the ratio to the plain read can exceed 1.
    std::cout << "  compressed file, " << kCompressedBytes / (1 << 20) << " MiB in " << kUnits
              << " LZNT1 units: " << rate(compressed.seconds, kCompressedBytes) << " MiB/s of output, "
              << (compressed.whole ? "whole" : "NOT WHOLE") << "; ratio to the plain read "
              << rate(compressed.seconds, kCompressedBytes) / plain_rate << ", to the plain copy "
              << rate(compressed.seconds, kCompressedBytes) / copy_rate << "\n";
    std::cout << "  peak memory " << bench::peak_memory_mib() << " MiB\n";
    std::filesystem::remove(image);
    // Speed never fails the run; only an incomplete recovery does.
    return fragmented.whole && compressed.whole ? 0 : 1;
}
