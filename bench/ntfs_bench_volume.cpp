/*
 * Lays a sparse image file on disk, gives it an NTFS base and then patches that base in place. The
 * base is read back through the program's own volume reader, and what that yields (MFT position,
 * record 0, both bitmaps) drives each later step. Clusters for the grown MFT and its bitmap are
 * reserved in the in-memory cluster bitmap before the remaining free space is cut into slots for
 * deleted files. Records are then generated from one seeded random stream and written in chunks,
 * counting into the result as they go. Record 0, its mirror and the two bitmaps go to disk last,
 * once their contents are final.
 */
#include "ntfs_bench_volume.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_volume.h"
#include "ntfs_image_builder.h"

namespace tallowin::bench {
namespace {

using testing::ByteVector;
using testing::ImageRun;
using testing::NtfsImageBuilder;
using testing::RecordPlan;

constexpr int64_t kCluster = 4096;
constexpr int32_t kRecord = 1024;
constexpr int32_t kFirstGenerated = 64;  // records below stay as the base volume has them
constexpr int32_t kTopFolders = 200;
constexpr int64_t kFiletime2019 = 131905440000000000;
// One day is 864,000,000,000 ticks of 100 ns, the unit of NTFS times, so this is five years of 365
// days.
constexpr int64_t kFiveYears = int64_t{5} * 365 * 864000000000;

// A short write counts as failure just as an error does, and is not continued. pwrite takes its
// own offset, so callers may write in whatever order suits them.
bool write_at(int fd, Bytes bytes, int64_t offset) {
    return ::pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
}

// A volume of nothing but a boot sector and records 0, 5 and 6, for
// machines without mkntfs.
bool write_minimal_base(int fd, const BenchVolumePlan& plan) {
    // The first 64 records of 1 KiB fill 16 clusters, LCN 4 to 19. The cluster bitmap sits far
    // behind them to leave the MFT room to grow: the default 204800 records take 51200 clusters
    // and end at LCN 51203, well before 65543.
    testing::NtfsGeometry geometry;
    geometry.clusters = plan.volume_bytes / kCluster;
    geometry.mft_lcn = 4;
    geometry.mft_records = 64;
    geometry.bitmap_lcn = 65543;
    NtfsImageBuilder builder(geometry);
    RecordPlan mft = builder.system_record(0);
    mft.add(builder.non_resident_data({{4, 16}}, 64 * kRecord));
    // Attribute 0xB0 is $BITMAP. Its 8 bytes hold one bit for each of the 64 records, and 0x61 has
    // bits 0, 5 and 6 set, the numbers of the records written below.
    mft.add(testing::resident_attribute(0xB0, ByteVector(8, std::byte{0x61})));
    const ByteVector record0 = builder.record_bytes(mft, 0);
    const int64_t mft_start = 4 * kCluster;
    std::vector<bool> used(static_cast<std::size_t>(geometry.clusters));
    const auto mark = [&](int64_t lcn, int64_t count) {
        for (int64_t c = lcn; c < lcn + count; ++c) used[static_cast<std::size_t>(c)] = true;
    };
    mark(0, 1);
    mark(4, 16);
    mark(geometry.bitmap_lcn, builder.bitmap_clusters());
    // Cluster c is bit c % 8 of byte c / 8, lowest bit first. Cluster 65543, for example, is bit 7
    // of byte 8192.
    ByteVector bitmap(static_cast<std::size_t>(builder.bitmap_clusters() * kCluster));
    for (std::size_t c = 0; c < used.size(); ++c)
        if (used[c]) bitmap[c / 8] |= static_cast<std::byte>(1 << (c % 8));
    // Record 0 is written twice, at the start of the MFT and in the middle of the volume for the
    // mirror. What is not written here stays a hole in the file and reads as zeros.
    return write_at(fd, builder.boot_sector(), 0) && write_at(fd, record0, mft_start) &&
           write_at(fd, record0, geometry.clusters / 2 * kCluster) &&
           write_at(fd, builder.record_bytes(builder.system_record(5), 5), mft_start + 5 * kRecord) &&
           write_at(fd, builder.record_bytes(builder.system_record(6), 6), mft_start + 6 * kRecord) &&
           write_at(fd, bitmap, geometry.bitmap_lcn * kCluster);
}

// What the patch needs to know of the base volume.
struct Base {
    // Both positions come from the boot sector. Record 0 has to be rewritten at each of them after
    // the MFT has grown, or the two copies would disagree.
    int64_t mft_lcn = 0;
    int64_t mirror_lcn = 0;
    int64_t clusters = 0;
    ByteVector record0;        // fixed up
    // Stays empty when record 0 has no $BITMAP attribute; the generator then starts from a bitmap
    // of zeros.
    ByteVector mft_bitmap;
    // Changed in memory while clusters are handed out, then written back through bitmap_runs,
    // which say where on the volume each part of it lives.
    ByteVector cluster_bitmap;
    std::vector<Run> bitmap_runs;
};

// Reads the base with the same NtfsVolume code that the benchmark exercises, so a base that code
// cannot open is refused here and not in the middle of a measurement.
bool read_base(const std::string& path, Base& base, std::string& error) {
    SilentHost host;
    Session session(host);
    session.platform.map_drive('c', path);
    NtfsVolume volume(session);
    if (!volume.open_ntfs_volume('c') || !volume.load_mft()) {
        error = "the base volume cannot be read";
        return false;
    }
    // All later arithmetic and the record builder assume these two sizes. With others, records
    // would land at wrong offsets.
    if (volume.cluster_size() != kCluster || volume.RecordSize != kRecord) {
        error = "the base volume does not have 4 KiB clusters and 1 KiB records";
        return false;
    }
    base.mft_lcn = s64le(volume.BootSector, ntfs_boot::kMftLcn);
    base.mirror_lcn = s64le(volume.BootSector, ntfs_boot::kMftMirrorLcn);
    base.clusters = volume.cluster_count();
    base.record0 = volume.MftRecord0;
    const auto mft_bitmap = find_attribute(volume.MftRecord0, ntfs_attr::kBitmap, 0);
    if (mft_bitmap) {
        base.mft_bitmap.resize(attribute_allocated_size(*mft_bitmap));
        volume.read_attribute(*mft_bitmap, base.mft_bitmap);
    }
    // Record 6 is $Bitmap, the map of used clusters. Its data must be non-resident, because the
    // changed map is later written straight to the clusters of its runs and not into the record.
    ByteVector record6(kRecord);
    RecordLocation where;
    std::optional<Attribute> data;
    if (!volume.ReadFileRecord(6, record6, where) || !(data = find_attribute(record6, ntfs_attr::kData, 0)) ||
        !data->non_resident()) {
        error = "the base volume's cluster bitmap cannot be read";
        return false;
    }
    // Sized in whole clusters, so it can be longer than the bits the volume needs.
    base.cluster_bitmap.resize(static_cast<std::size_t>(data->cluster_span() * kCluster));
    volume.read_attribute(*data, base.cluster_bitmap);
    base.bitmap_runs = RunMap::decode(*data)->runs();
    return true;
}

// Works on the caller's bytes by reference: each mark lands directly in the buffer that is later
// written to the volume, and that buffer must outlive this object.
class ClusterBitmap {
public:
    explicit ClusterBitmap(ByteVector& bytes) : bytes_(bytes) {}
    bool used(int64_t c) const { return bitmap_bit(bytes_, static_cast<uint32_t>(c)); }
    void mark(int64_t lcn, int64_t count) {
        for (int64_t c = lcn; c < lcn + count; ++c) bytes_[static_cast<std::size_t>(c / 8)] |= static_cast<std::byte>(1 << (c % 8));
    }
    // A count of zero or less is free by definition. That happens when the plan asks for no more
    // records than the base already has.
    bool free_run(int64_t lcn, int64_t count) const {
        for (int64_t c = lcn; c < lcn + count; ++c)
            if (used(c)) return false;
        return true;
    }

private:
    ByteVector& bytes_;
};

// The largest stretch of free clusters: where the deleted files' data lies.
std::pair<int64_t, int64_t> largest_free_stretch(const ClusterBitmap& clusters, int64_t count) {
    // The pair is first cluster and length. It stays {0, 0} when nothing is free, and the first of
    // several equal stretches wins.
    std::pair<int64_t, int64_t> best{0, 0};
    // Starts at 1 because cluster 0 holds the boot sector.
    for (int64_t c = 1; c < count;) {
        if (clusters.used(c)) {
            ++c;
            continue;
        }
        int64_t end = c;
        while (end < count && !clusters.used(end)) ++end;
        if (end - c > best.second) best = {c, end - c};
        // Jumping to the end of the stretch keeps this a single pass: each cluster is passed once
        // as free or used, plus one more look at the one that ends a stretch.
        c = end;
    }
    return best;
}

// An empty index of file names, without which a directory record is not a
// directory to other tools.
ByteVector empty_index_root() {
    // Three parts of 0x10 bytes: the index root header, the node header at 0x10 and the end entry
    // at 0x20. Offsets in the node header count from 0x10, so a first entry at 0x10 means byte
    // 0x20 of the value, and the 0x20 bytes in use are the node header plus the end entry. Fields
    // not set here stay zero.
    ByteVector value(0x30);
    write_le<uint32_t>(value, 0x00, 0x30);  // indexes $FILE_NAME
    write_le<uint32_t>(value, 0x04, 1);     // collation by file name
    write_le<uint32_t>(value, 0x08, 4096);  // index block size
    write_le<uint8_t>(value, 0x0C, 1);      // clusters per index block
    write_le<uint32_t>(value, 0x10, 0x10);  // first entry, from the node header
    write_le<uint32_t>(value, 0x14, 0x20);  // bytes of entries
    write_le<uint32_t>(value, 0x18, 0x20);  // bytes allocated
    write_le<uint16_t>(value, 0x28, 0x10);  // the end entry's length
    write_le<uint8_t>(value, 0x2C, 0x02);   // the end entry's flag: last
    return testing::resident_attribute(0x90, value, u"$I30");
}

// Widens each char to one UTF-16 unit, which is right for plain ASCII names only.
std::u16string ascii(const std::string& text) { return {text.begin(), text.end()}; }

// Pads to six digits: ("file_", 4264, ".dat") gives file_004264.dat. The inner min keeps the
// unsigned subtraction from wrapping when a number has more than six digits; it is then written in
// full.
std::string numbered(const char* stem, int32_t n, const char* suffix) {
    std::string digits = std::to_string(n);
    return stem + std::string(6 - std::min<std::size_t>(6, digits.size()), '0') + digits + suffix;
}

}  // namespace

bool make_bench_volume(const std::string& path, const BenchVolumePlan& plan, BenchVolume& made, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // ftruncate sets the full size without writing data, so areas never written read as zeros and
    // take no disk space.
    if (fd < 0 || ::ftruncate(fd, plan.volume_bytes) != 0) {
        error = "cannot create " + path;
        return false;
    }
    made.base = "minimal";
    // mkntfs works on the same file by its path while fd stays open for the patches below. The
    // cluster size is forced to 4096 because read_base accepts no other. A failed run falls
    // through to the minimal base.
    if (tool_installed("mkntfs") &&
        std::system(("mkntfs -F -Q -q -T -c 4096 " + path + " > /dev/null 2>&1").c_str()) == 0)
        made.base = "mkntfs";
    else if (!write_minimal_base(fd, plan)) {
        error = "cannot write the base volume";
        return false;
    }
    Base base;
    if (!read_base(path, base, error)) return false;
    ClusterBitmap clusters(base.cluster_bitmap);

    // The MFT grows in place into the free zone behind it.
    const int64_t mft_clusters = (int64_t{plan.records} * kRecord + kCluster - 1) / kCluster;
    // The clusters the base already gives its first 64 records: 64 * 1024 / 4096 = 16. They are
    // marked used, so only the ones after them are tested for being free.
    const int64_t old_mft_clusters = (kFirstGenerated * int64_t{kRecord} + kCluster - 1) / kCluster;
    if (!clusters.free_run(base.mft_lcn + old_mft_clusters, mft_clusters - old_mft_clusters)) {
        error = "no room behind the MFT to grow it";
        return false;
    }
    // This mark and the one for the MFT's bitmap must come before the search for free space, or
    // deleted files could be placed on top of the new MFT.
    clusters.mark(base.mft_lcn, mft_clusters);
    const int64_t mft_bitmap_bytes = (plan.records / 8 + 7) & ~int64_t{7};
    const int64_t mft_bitmap_clusters = (mft_bitmap_bytes + kCluster - 1) / kCluster;
    const int64_t mft_bitmap_lcn = base.mft_lcn + mft_clusters;
    clusters.mark(mft_bitmap_lcn, mft_bitmap_clusters);
    // Each non-resident deleted file gets its own slot of three clusters,
    // in random order, so that only the files marked as reused lose clusters.
    constexpr int64_t kSlotClusters = 3;
    const auto [data_start, data_clusters] = largest_free_stretch(clusters, base.clusters);
    // The division drops a remainder of one or two clusters. With no free space the list is empty
    // and the loop below makes all deleted files resident.
    std::vector<int64_t> slots(static_cast<std::size_t>(data_clusters / kSlotClusters));
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = data_start + static_cast<int64_t>(i) * kSlotClusters;

    NtfsImageBuilder builder;  // its record layout: 4 KiB clusters, 1 KiB records
    ByteVector mft_bitmap(static_cast<std::size_t>(mft_bitmap_bytes));
    // The first 8 bytes are the bits of records 0 to 63, which keep their state. Bits from 64 on
    // start at zero and are set for live files only.
    std::copy_n(base.mft_bitmap.begin(), std::min<std::size_t>(base.mft_bitmap.size(), kFirstGenerated / 8),
                mft_bitmap.begin());
    // Everything random comes from this one stream, so the number and order of draws are part of
    // the result: one draw more or less changes all records after it. The order std::shuffle gives
    // may also differ between standard libraries.
    std::mt19937_64 random(plan.seed);
    std::shuffle(slots.begin(), slots.end(), random);
    std::size_t next_slot = 0;
    // Folders come first, so files can refer to them by number. With 4000 folders they are records
    // 64 to 4063 and files start at 4064.
    const int32_t first_file = kFirstGenerated + plan.folders;
    constexpr int32_t kChunk = 1024;
    ByteVector chunk;
    for (int32_t n = kFirstGenerated; n < plan.records; ++n) {
        RecordPlan record_plan;
        // Drawn even for records that end up as zeros. The second time lies less than one day
        // after the first.
        const int64_t created = kFiletime2019 + static_cast<int64_t>(random() % kFiveYears);
        record_plan.times(created, created + static_cast<int64_t>(random() % 864000000000));
        if (n < first_file) {
            const int32_t index = n - kFirstGenerated;
            // The first 200 folders hang under the root, record 5, and the later ones under one of
            // those 200, so the tree is at most two folders deep. Without in_use() and without a
            // bit in mft_bitmap the folder counts as deleted.
            const uint64_t parent = index < kTopFolders ? 5 : kFirstGenerated + random() % kTopFolders;
            // A file reference holds the record number in its low 48 bits and the sequence number
            // above them, here 1. Shifting binds tighter than the bitwise or, so no brackets are
            // needed.
            record_plan.directory().file_name(uint64_t{1} << 48 | parent, ascii(numbered("folder_", index, ""))).add(empty_index_root());
            ++made.folders;
        } else if (n % 2 == 0) {
            // plan.folders is the divisor here and must be above zero.
            const uint64_t parent = kFirstGenerated + random() % static_cast<uint64_t>(plan.folders);
            const std::string name = numbered("file_", n, ".dat");
            // Namespace 2 is a DOS name and 1 a Win32 name. One deleted file in four gets both,
            // the short one added first, so readers have to choose between them.
            if (n % 8 == 0) record_plan.file_name(uint64_t{1} << 48 | parent, ascii(numbered("F", n, ".DAT")), 2);
            record_plan.file_name(uint64_t{1} << 48 | parent, ascii(name), 1);
            // About one file in five keeps 0 to 599 bytes inside its record, small enough for 1
            // KiB. The draw comes first in the condition, so it happens whether or not slots
            // remain.
            if (random() % 5 == 0 || next_slot == slots.size()) {
                record_plan.resident_data(ByteVector(random() % 600));
            } else {
                // One to three clusters, never more than the slot holds.
                const int64_t count = 1 + static_cast<int64_t>(random() % 3);
                const int64_t lcn = slots[next_slot++];
                // The size is cut by 0 to 4095 bytes, so the last cluster always holds at least
                // one byte: two clusters give 4097 to 8192 bytes.
                record_plan.add(builder.non_resident_data({{lcn, count}}, count * kCluster - static_cast<int64_t>(random() % kCluster)));
                // About one in eight loses its clusters: they are marked used while the record
                // stays deleted. The whole run is marked, and as slots do not overlap no other
                // file is touched.
                if (random() % 8 == 0) {
                    clusters.mark(lcn, count);
                    ++made.reused_files;
                }
            }
            ++made.deleted_files;
        } else if (random() % 10 != 0) {
            // A live record needs both signs, the flag in its header and its bit in the MFT's
            // bitmap.
            record_plan.in_use().file_name(uint64_t{1} << 48 | 5, ascii(numbered("live_", n, ".bin"))).resident_data(ByteVector(100));
            mft_bitmap[static_cast<std::size_t>(n / 8)] |= static_cast<std::byte>(1 << (n % 8));
            ++made.live_files;
        } else {
            record_plan = RecordPlan{};  // never used: left as zeros
        }
        // resize fills the new kilobyte with zeros, also after clear(), so a record that is
        // skipped below is written as zeros.
        chunk.resize(chunk.size() + kRecord);
        if (!record_plan.attributes.empty() || record_plan.flags != 0) {
            const ByteVector bytes = builder.record_bytes(record_plan, n);
            std::copy(bytes.begin(), bytes.end(), chunk.end() - kRecord);
        }
        // Chunks end at multiples of 1024 records. The first is shorter: at n = 1023 it holds 960
        // records and so starts at record 64, leaving the base's own records alone.
        if ((n + 1) % kChunk == 0 || n + 1 == plan.records) {
            const int32_t first = n + 1 - static_cast<int32_t>(chunk.size() / kRecord);
            if (!write_at(fd, chunk, base.mft_lcn * kCluster + int64_t{first} * kRecord)) {
                error = "cannot write the MFT";
                return false;
            }
            chunk.clear();
        }
    }
    made.records = plan.records;

    // Record 0 keeps its other attributes; $DATA and $BITMAP describe the grown MFT.
    RecordPlan mft;
    mft.in_use();
    // The record header keeps the offset of its first attribute at 0x14.
    std::size_t offset = u16le(base.record0, 0x14);
    while (const auto attribute = detail::next_attribute(base.record0, offset)) {
        // Only the unnamed attributes are replaced, since a named stream of the same type is
        // something else. A type that record 0 lacks is not added.
        if (attribute->type() == ntfs_attr::kData && attribute->name_length() == 0) {
            mft.add(builder.non_resident_data({{base.mft_lcn, mft_clusters}}, int64_t{plan.records} * kRecord));
        } else if (attribute->type() == ntfs_attr::kBitmap && attribute->name_length() == 0) {
            mft.add(testing::non_resident_attribute(0xB0, {{mft_bitmap_lcn, mft_bitmap_clusters}}, mft_bitmap_bytes, kCluster));
        } else {
            mft.add(ByteVector(attribute->bytes.begin(), attribute->bytes.end()));
            continue;
        }
        // Instance numbers must stay unique within a record. Copied attributes bring theirs along,
        // which is why that branch skips this line.
        write_le<uint16_t>(mft.attributes.back(), 0x0E, u16le(attribute->bytes, 0x0E));  // keep the instance number
    }
    const ByteVector record0 = builder.record_bytes(mft, 0);
    bool written = write_at(fd, record0, base.mft_lcn * kCluster) && write_at(fd, record0, base.mirror_lcn * kCluster) &&
                   write_at(fd, mft_bitmap, mft_bitmap_lcn * kCluster);
    // The bitmap may lie in several runs: one that starts at VCN 8 covers the bytes from 32768 on.
    // Sparse runs have no clusters to write to, and the min stops at the end of the buffer.
    for (const Run& run : base.bitmap_runs) {
        const int64_t from = run.first_vcn * kCluster;
        const int64_t bytes = std::min<int64_t>(run.count * kCluster, static_cast<int64_t>(base.cluster_bitmap.size()) - from);
        if (!run.sparse && bytes > 0)
            written = written && write_at(fd, Bytes(base.cluster_bitmap).subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(bytes)), run.lcn * kCluster);
    }
    ::close(fd);
    if (!written) error = "cannot write the volume";
    return written;
}

}  // namespace tallowin::bench
