#pragma once
// A tiny NTFS image composer for tests: a boot sector, an MFT with records
// 0, 5 and 6 made for you, the records of the case, run lists, fix-ups and
// the cluster bitmap. A case is a few lines; anything the builder does not
// offer can be patched into the bytes it returns.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "disk/le.h"

namespace tallowin::testing {

using ByteVector = std::vector<std::byte>;

// A run of clusters; lcn 0 makes it sparse.
struct ImageRun {
    int64_t lcn = 0;
    int64_t clusters = 0;
};

// Run-list bytes with offsets relative to the previous run, ended by 0.
ByteVector encode_runs(const std::vector<ImageRun>& runs);

// A resident attribute of `type` holding `value`.
ByteVector resident_attribute(uint32_t type, Bytes value, std::u16string_view name = u"", uint16_t flags = 0);

struct NonResidentOptions {
    int64_t first_vcn = 0;
    std::optional<int64_t> last_vcn;  // default: first VCN + clusters of the runs - 1
    uint16_t flags = 0;
    std::u16string name;
    int64_t allocated_size = -1;      // default: clusters of the runs * cluster size
};
ByteVector non_resident_attribute(uint32_t type, const std::vector<ImageRun>& runs, int64_t data_size,
                                  int64_t cluster_size, const NonResidentOptions& options = {});

ByteVector file_name_value(uint64_t parent, std::u16string_view name, uint8_t name_space);
ByteVector standard_information_value(int64_t created, int64_t modified,
                                      std::optional<int64_t> record_changed = std::nullopt);

struct AttributeListEntry {
    uint32_t type = 0;
    int64_t first_vcn = 0;
    uint64_t record = 0;
    uint16_t attribute_id = 0;
};
ByteVector attribute_list_value(const std::vector<AttributeListEntry>& entries);

// Protects a record for the disk: the last word of each 512-byte block moves
// into the update sequence array that the header names, and the update
// sequence number takes its place.
void write_fixups(ByteVector& record, uint16_t sequence_number = 0x0A0B);

// One file record: its flags and its attributes in order. The header, the
// end marker and the fix-ups are added when it is written.
struct RecordPlan {
    uint16_t flags = 0;
    std::vector<ByteVector> attributes;
    std::optional<uint16_t> usa_offset;  // default 0x30
    std::optional<uint16_t> usa_count;   // default: one per 512-byte block, plus one
    bool end_marker = true;
    uint64_t log_sequence = 0;  // the $LogFile sequence number in the header

    RecordPlan& in_use();
    RecordPlan& directory();
    RecordPlan& add(ByteVector attribute);
    RecordPlan& file_name(uint64_t parent, std::u16string_view name, uint8_t name_space = 1);
    RecordPlan& times(int64_t created, int64_t modified, std::optional<int64_t> record_changed = std::nullopt);
    RecordPlan& resident_data(Bytes content);
    // Set by non_resident_data from the builder, which knows the cluster size.
};

struct NtfsGeometry {
    uint16_t bytes_per_sector = 512;
    uint8_t sectors_per_cluster = 8;
    int8_t record_size_code = -10;  // 1024-byte records
    int64_t clusters = 256;
    int64_t mft_lcn = 4;
    int32_t mft_records = 64;
    // The MFT's clusters, in VCN order; default: one fragment at mft_lcn.
    std::vector<ImageRun> mft_fragments;
    // The cluster bitmap's first cluster; default: right after the MFT.
    int64_t bitmap_lcn = 0;
};

class NtfsImageBuilder {
public:
    using Geometry = NtfsGeometry;

    explicit NtfsImageBuilder(Geometry geometry = {});

    int64_t cluster_size() const { return cluster_size_; }
    int32_t record_size() const { return record_size_; }
    const Geometry& geometry() const { return geometry_; }

    // The plan of record n, created empty on first use. Records 0, 5 and 6
    // are made at build time unless the case has set them here.
    RecordPlan& record(int32_t number);
    // A non-resident $DATA with this builder's cluster size.
    ByteVector non_resident_data(const std::vector<ImageRun>& runs, int64_t data_size,
                                 const NonResidentOptions& options = {}) const;

    // Marks clusters allocated in the cluster bitmap.
    void mark_used(int64_t lcn, int64_t count = 1);
    void write_clusters(int64_t lcn, Bytes content);

    // Keeps record 0's $DATA to the first `base_fragments` MFT fragments and
    // moves the rest into extension record `record`, named by an attribute
    // list in record 0.
    void split_mft_data(int32_t record, std::size_t base_fragments);
    // Replaces the MFT bitmap that record 0 would get from the records' flags.
    void set_mft_bitmap(ByteVector bitmap) { mft_bitmap_ = std::move(bitmap); }

    ByteVector build() const;

    // The first sector, and records 0, 5 and 6 as the builder makes them
    // (record 0 without its $DATA and $BITMAP), for images written piece by
    // piece.
    ByteVector boot_sector() const;
    RecordPlan system_record(int32_t number) const;

    // The bytes of one record as they lie on disk (fix-ups applied).
    ByteVector record_bytes(const RecordPlan& plan, int32_t number) const;
    // Byte offset of record n in the image.
    int64_t record_offset(int32_t number) const;
    int64_t bitmap_clusters() const;

private:
    ByteVector volume_bitmap() const;
    // The image byte offset of byte `offset` of the MFT.
    int64_t mft_byte(int64_t offset) const;

    Geometry geometry_;
    int64_t cluster_size_ = 0;
    int32_t record_size_ = 0;
    std::map<int32_t, RecordPlan> records_;
    std::map<int64_t, ByteVector> cluster_content_;
    std::vector<bool> used_;
    std::optional<ByteVector> mft_bitmap_;
    std::optional<std::pair<int32_t, std::size_t>> mft_split_;
};

}  // namespace tallowin::testing
