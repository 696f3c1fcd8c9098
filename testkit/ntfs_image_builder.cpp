// The layouts are written out here with their own offsets, apart from the
// engine's constants, so that a wrong constant there shows up as a failure.
#include "ntfs_image_builder.h"

#include "disk/tbuffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tallowin::testing {
namespace {

int64_t align8(int64_t value) { return (value + 7) & ~int64_t{7}; }

// Writing past the end grows the buffer, which the value builders rely on to append names. Where
// the size is fixed, the caller must check first or cut back afterwards. Empty content neither
// writes nor grows.
void put(ByteVector& bytes, std::size_t offset, Bytes content) {
    if (content.empty()) return;
    if (offset + content.size() > bytes.size()) bytes.resize(offset + content.size());
    std::memcpy(bytes.data() + offset, content.data(), content.size());
}

ByteVector utf16_bytes(std::u16string_view text) {
    ByteVector bytes(2 * text.size());
    for (std::size_t i = 0; i < text.size(); ++i) write_le<uint16_t>(bytes, 2 * i, text[i]);
    return bytes;
}

// The fewest bytes that hold the value in two's complement: 127 and -128 take 1, 128 takes 2, and
// 0 still takes 1. Width 8 is the fallback rather than a loop step, as its limit would not fit in
// int64_t.
unsigned signed_width(int64_t value) {
    for (unsigned width = 1; width < 8; ++width) {
        const int64_t limit = int64_t{1} << (8 * width - 1);
        if (value >= -limit && value < limit) return width;
    }
    return 8;
}

// Counts sparse runs too, since they take up VCNs like the others.
int64_t run_clusters(const std::vector<ImageRun>& runs) {
    int64_t total = 0;
    for (const ImageRun& run : runs) total += run.clusters;
    return total;
}

}  // namespace

// Each run is a header byte (offset width in the high half, count width in the low), the count,
// then the signed distance from the previous run's LCN. For LCN 100 with 8 clusters, a hole of 4,
// then LCN 60 with 200, the bytes are 11 08 64, 01 04, 12 C8 00 D8 and the closing 00.
ByteVector encode_runs(const std::vector<ImageRun>& runs) {
    ByteVector bytes;
    int64_t previous = 0;
    for (const ImageRun& run : runs) {
        // Drivers read the count as signed too, so it never ends on a set top bit.
        const unsigned n = signed_width(run.clusters);
        // LCN 0 stands for a hole, so a real run at cluster 0 cannot be expressed. A hole has no
        // offset bytes and leaves `previous` as it was: the next distance counts from the last
        // real run.
        const bool sparse = run.lcn == 0;
        const int64_t delta = run.lcn - previous;
        const unsigned m = sparse ? 0 : signed_width(delta);
        bytes.push_back(static_cast<std::byte>(m << 4 | n));
        for (unsigned i = 0; i < n; ++i) bytes.push_back(static_cast<std::byte>(static_cast<uint64_t>(run.clusters) >> (8 * i)));
        for (unsigned i = 0; i < m; ++i) bytes.push_back(static_cast<std::byte>(static_cast<uint64_t>(delta) >> (8 * i)));
        if (!sparse) previous = run.lcn;
    }
    bytes.push_back(std::byte{0});
    return bytes;
}

// The name follows the 0x18-byte header and the value starts at the next multiple of 8. The header
// keeps the padded total beside the exact value size: 5 unnamed bytes start at 0x18 and make an
// attribute of 32 bytes.
ByteVector resident_attribute(uint32_t type, Bytes value, std::u16string_view name, uint16_t flags) {
    const ByteVector name_bytes = utf16_bytes(name);
    const int64_t value_offset = align8(0x18 + static_cast<int64_t>(name_bytes.size()));
    ByteVector bytes(static_cast<std::size_t>(align8(value_offset + static_cast<int64_t>(value.size()))));
    write_le<uint32_t>(bytes, 0x00, type);
    write_le<uint32_t>(bytes, 0x04, static_cast<uint32_t>(bytes.size()));
    write_le<uint8_t>(bytes, 0x08, 0);
    write_le<uint8_t>(bytes, 0x09, static_cast<uint8_t>(name.size()));
    write_le<uint16_t>(bytes, 0x0A, 0x18);
    write_le<uint16_t>(bytes, 0x0C, flags);
    write_le<uint32_t>(bytes, 0x10, static_cast<uint32_t>(value.size()));
    write_le<uint16_t>(bytes, 0x14, static_cast<uint16_t>(value_offset));
    put(bytes, 0x18, name_bytes);
    put(bytes, static_cast<std::size_t>(value_offset), value);
    return bytes;
}

// The name follows the 0x40-byte header, then the run list, both padded to 8. The sizes are
// written as given and not checked against the runs, so a caller can pass a mismatched pair.
ByteVector non_resident_attribute(uint32_t type, const std::vector<ImageRun>& runs, int64_t data_size,
                                  int64_t cluster_size, const NonResidentOptions& options) {
    const ByteVector name_bytes = utf16_bytes(options.name);
    const ByteVector run_bytes = encode_runs(runs);
    const int64_t runs_offset = align8(0x40 + static_cast<int64_t>(name_bytes.size()));
    ByteVector bytes(static_cast<std::size_t>(align8(runs_offset + static_cast<int64_t>(run_bytes.size()))));
    const int64_t clusters = run_clusters(runs);
    write_le<uint32_t>(bytes, 0x00, type);
    write_le<uint32_t>(bytes, 0x04, static_cast<uint32_t>(bytes.size()));
    write_le<uint8_t>(bytes, 0x08, 1);
    write_le<uint8_t>(bytes, 0x09, static_cast<uint8_t>(options.name.size()));
    write_le<uint16_t>(bytes, 0x0A, 0x40);
    write_le<uint16_t>(bytes, 0x0C, options.flags);
    write_le<int64_t>(bytes, 0x10, options.first_vcn);
    // The last VCN is inclusive: 8 clusters from VCN 0 end at 7. No runs at all give first_vcn -
    // 1.
    write_le<int64_t>(bytes, 0x18, options.last_vcn.value_or(options.first_vcn + clusters - 1));
    write_le<uint16_t>(bytes, 0x20, static_cast<uint16_t>(runs_offset));
    // A negative size asks for the default, which counts holes as allocated.
    const int64_t allocated = options.allocated_size >= 0 ? options.allocated_size : clusters * cluster_size;
    write_le<int64_t>(bytes, 0x28, allocated);
    write_le<int64_t>(bytes, 0x30, data_size);
    write_le<int64_t>(bytes, 0x38, data_size);
    put(bytes, 0x40, name_bytes);
    put(bytes, static_cast<std::size_t>(runs_offset), run_bytes);
    return bytes;
}

// The fixed part ends at 0x42 and put() grows the buffer by the name. The length is one byte
// counted in UTF-16 units, so a name can have at most 255. The times and sizes in between stay
// zero.
ByteVector file_name_value(uint64_t parent, std::u16string_view name, uint8_t name_space) {
    ByteVector bytes(0x42);
    write_le<uint64_t>(bytes, 0x00, parent);
    write_le<uint8_t>(bytes, 0x40, static_cast<uint8_t>(name.size()));
    write_le<uint8_t>(bytes, 0x41, name_space);
    put(bytes, 0x42, utf16_bytes(name));
    return bytes;
}

ByteVector standard_information_value(int64_t created, int64_t modified, std::optional<int64_t> record_changed) {
    ByteVector bytes(0x48);
    write_le<int64_t>(bytes, 0x00, created);
    write_le<int64_t>(bytes, 0x08, modified);
    write_le<int64_t>(bytes, 0x10, record_changed.value_or(modified));  // the record's change: never shown
    write_le<int64_t>(bytes, 0x18, modified);
    return bytes;
}

// The fixed part of an entry is 0x1A bytes, padded to 0x20 to keep entries on multiples of 8.
// Entries have no name, so the name offset points just past the fixed part.
ByteVector attribute_list_value(const std::vector<AttributeListEntry>& entries) {
    ByteVector bytes;
    for (const AttributeListEntry& entry : entries) {
        ByteVector one(0x20);
        write_le<uint32_t>(one, 0x00, entry.type);
        write_le<uint16_t>(one, 0x04, 0x20);
        write_le<uint8_t>(one, 0x06, 0);
        write_le<uint8_t>(one, 0x07, 0x1A);
        write_le<int64_t>(one, 0x08, entry.first_vcn);
        write_le<uint64_t>(one, 0x10, entry.record);
        write_le<uint16_t>(one, 0x18, entry.attribute_id);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// Moves the last two bytes of each 512-byte block into the array and puts the sequence number in
// their place. It must be the last write to a record, since a later change at a block's end would
// overwrite the mark.
void write_fixups(ByteVector& record, uint16_t sequence_number) {
    const uint16_t array = u16le(record, 0x04);
    // The count includes the sequence number itself: a 1024-byte record has 3, one number and two
    // saved pairs.
    const uint16_t count = u16le(record, 0x06);
    write_le<uint16_t>(record, array, sequence_number);
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t end = 512 * i;
        // A plan may set a count larger than the record has blocks for.
        if (end > record.size()) break;
        write_le<uint16_t>(record, array + 2 * i, u16le(record, end - 2));
        write_le<uint16_t>(record, end - 2, sequence_number);
    }
}

RecordPlan& RecordPlan::in_use() {
    flags |= 0x0001;
    return *this;
}
RecordPlan& RecordPlan::directory() {
    flags |= 0x0002;
    return *this;
}
// Attributes are written in the order they are added, with no sorting. NTFS keeps them in
// ascending type order, so add them that way for a well-formed record.
RecordPlan& RecordPlan::add(ByteVector attribute) {
    attributes.push_back(std::move(attribute));
    return *this;
}
RecordPlan& RecordPlan::file_name(uint64_t parent, std::u16string_view name, uint8_t name_space) {
    return add(resident_attribute(0x30, file_name_value(parent, name, name_space)));
}
RecordPlan& RecordPlan::times(int64_t created, int64_t modified, std::optional<int64_t> record_changed) {
    return add(resident_attribute(0x10, standard_information_value(created, modified, record_changed)));
}
RecordPlan& RecordPlan::resident_data(Bytes content) { return add(resident_attribute(0x80, content)); }

NtfsImageBuilder::NtfsImageBuilder(Geometry geometry) : geometry_(std::move(geometry)) {
    cluster_size_ = static_cast<int64_t>(geometry_.bytes_per_sector) * decode_sectors_per_cluster(geometry_.sectors_per_cluster);
    // A negative code is a power of two in bytes, so -10 gives 1024; a positive one counts
    // clusters.
    record_size_ = geometry_.record_size_code < 0 ? 1 << -geometry_.record_size_code
                                                  : static_cast<int32_t>(geometry_.record_size_code * cluster_size_);
    // Without fragments the MFT is one run, rounded up to whole clusters: 64 records of 1024 bytes
    // in 4096-byte clusters take 16.
    if (geometry_.mft_fragments.empty()) {
        const int64_t bytes = static_cast<int64_t>(geometry_.mft_records) * record_size_;
        geometry_.mft_fragments.push_back({geometry_.mft_lcn, (bytes + cluster_size_ - 1) / cluster_size_});
    }
    // The boot sector has to point at the fragment holding record 0, so the first fragment
    // overrides any mft_lcn given.
    geometry_.mft_lcn = geometry_.mft_fragments.front().lcn;
    // By default the volume bitmap goes right behind the fragment that ends furthest into the
    // volume, so it overlaps none of them.
    if (geometry_.bitmap_lcn == 0)
        for (const ImageRun& fragment : geometry_.mft_fragments)
            geometry_.bitmap_lcn = std::max(geometry_.bitmap_lcn, fragment.lcn + fragment.clusters);
    used_.assign(static_cast<std::size_t>(geometry_.clusters), false);
}

// Creates the plan on first use. Merely asking for record 0, 5 or 6 therefore keeps build() from
// supplying its own plan for that number.
RecordPlan& NtfsImageBuilder::record(int32_t number) { return records_[number]; }

ByteVector NtfsImageBuilder::non_resident_data(const std::vector<ImageRun>& runs, int64_t data_size,
                                               const NonResidentOptions& options) const {
    return non_resident_attribute(0x80, runs, data_size, cluster_size_, options);
}

// Clusters past the end of the volume are dropped. The builder's own clusters need no call:
// volume_bitmap() adds them.
void NtfsImageBuilder::mark_used(int64_t lcn, int64_t count) {
    for (int64_t c = lcn; c < lcn + count && c < geometry_.clusters; ++c) used_[static_cast<std::size_t>(c)] = true;
}

// Only stored here; build() writes it after the records and the bitmap, so it wins where they
// overlap. It does not mark the clusters used, and a second call for the same LCN replaces the
// first.
void NtfsImageBuilder::write_clusters(int64_t lcn, Bytes content) {
    cluster_content_[lcn] = ByteVector(content.begin(), content.end());
}

// Record 0 keeps the first `base_fragments` runs, and build() moves the rest to `record`.
void NtfsImageBuilder::split_mft_data(int32_t record, std::size_t base_fragments) {
    mft_split_ = {record, base_fragments};
}

int64_t NtfsImageBuilder::bitmap_clusters() const {
    const int64_t bytes = align8((geometry_.clusters + 7) / 8);
    return (bytes + cluster_size_ - 1) / cluster_size_;
}

// Walks the fragments to turn an offset in the MFT into one in the image. With 4096-byte clusters
// and fragments of 2 clusters at LCN 100 and 4 at LCN 300, offset 9000 is VCN 2, the first cluster
// of the second fragment: 300 * 4096 + 808.
int64_t NtfsImageBuilder::mft_byte(int64_t offset) const {
    int64_t vcn = offset / cluster_size_;
    for (const ImageRun& fragment : geometry_.mft_fragments) {
        if (vcn < fragment.clusters) return (fragment.lcn + vcn) * cluster_size_ + offset % cluster_size_;
        vcn -= fragment.clusters;
    }
    throw std::logic_error("MFT offset beyond its fragments");
}

int64_t NtfsImageBuilder::record_offset(int32_t number) const {
    return mft_byte(static_cast<int64_t>(number) * record_size_);
}

// Lays the plan's attributes end to end behind the header and the fixup array, then records the
// used size and applies the fixups last.
ByteVector NtfsImageBuilder::record_bytes(const RecordPlan& plan, int32_t number) const {
    ByteVector bytes(static_cast<std::size_t>(record_size_));
    const uint16_t usa_offset = plan.usa_offset.value_or(0x30);
    const uint16_t usa_count = plan.usa_count.value_or(static_cast<uint16_t>(record_size_ / 512 + 1));
    std::memcpy(bytes.data(), "FILE", 4);
    write_le<uint16_t>(bytes, 0x04, usa_offset);
    write_le<uint16_t>(bytes, 0x06, usa_count);
    write_le<uint64_t>(bytes, 0x08, plan.log_sequence);
    write_le<uint16_t>(bytes, 0x10, 1);  // sequence number
    write_le<uint16_t>(bytes, 0x12, 1);  // link count
    // The attributes start after the array's length from 0x30: a count of 3 ends at 54, which
    // rounds up to 56. A plan's own count moves them, but its own offset does not.
    const auto first = static_cast<std::size_t>(align8(0x30 + 2 * int64_t{usa_count}));
    write_le<uint16_t>(bytes, 0x14, static_cast<uint16_t>(first));
    write_le<uint16_t>(bytes, 0x16, plan.flags);
    write_le<uint32_t>(bytes, 0x1C, static_cast<uint32_t>(record_size_));
    write_le<uint32_t>(bytes, 0x2C, static_cast<uint32_t>(number));
    std::size_t at = first;
    for (const ByteVector& attribute : plan.attributes) {
        // put() would otherwise grow the record past its fixed size.
        if (at + attribute.size() > bytes.size()) throw std::logic_error("attributes overflow the record");
        put(bytes, at, attribute);
        at += attribute.size();
    }
    // The end mark counts as 8 bytes in the used size, and is left out when the attributes fill
    // the record too far for it.
    if (plan.end_marker && at + 8 <= bytes.size()) {
        write_le<uint32_t>(bytes, at, 0xFFFFFFFF);
        at += 8;
    }
    write_le<uint32_t>(bytes, 0x18, static_cast<uint32_t>(at));
    write_fixups(bytes);
    return bytes;
}

RecordPlan NtfsImageBuilder::system_record(int32_t number) const {
    RecordPlan plan;
    plan.in_use().times(0, 0);
    if (number == 5) {
        // The root folder is its own parent.
        plan.directory().file_name(5, u".", 3);
    } else if (number == 0) {
        plan.file_name(5, u"$MFT", 3);
    } else if (number == 6) {
        plan.file_name(5, u"$Bitmap", 3);
        plan.add(non_resident_data({{geometry_.bitmap_lcn, bitmap_clusters()}}, align8((geometry_.clusters + 7) / 8)));
    }
    return plan;
}

ByteVector NtfsImageBuilder::volume_bitmap() const {
    // Marks go on a copy, so the clusters of the boot sector, the MFT and the bitmap are used in
    // the image without entering used_.
    std::vector<bool> used = used_;
    auto mark = [&](int64_t lcn, int64_t count) {
        for (int64_t c = lcn; c < lcn + count && c < geometry_.clusters; ++c) used[static_cast<std::size_t>(c)] = true;
    };
    mark(0, 1);
    for (const ImageRun& fragment : geometry_.mft_fragments) mark(fragment.lcn, fragment.clusters);
    mark(geometry_.bitmap_lcn, bitmap_clusters());
    ByteVector bytes(static_cast<std::size_t>(align8((geometry_.clusters + 7) / 8)));
    // Lowest bit first: cluster 10 is bit 2 of byte 1. Padding bits past the last cluster stay 0.
    for (std::size_t c = 0; c < used.size(); ++c)
        if (used[c]) bytes[c / 8] |= static_cast<std::byte>(1 << (c % 8));
    return bytes;
}

ByteVector NtfsImageBuilder::build() const {
    ByteVector image(static_cast<std::size_t>(geometry_.clusters * cluster_size_));
    const ByteVector boot = boot_sector();
    put(image, 0, boot);

    // What build() adds goes into this copy, so it can run again, or after more changes, without
    // adding twice.
    std::map<int32_t, RecordPlan> all = records_;
    for (int32_t system : {5, 6})
        if (!all.contains(system)) all[system] = system_record(system);
    std::vector<ImageRun> base = geometry_.mft_fragments;
    if (mft_split_) {
        const auto [extension, keep] = *mft_split_;
        const std::vector<ImageRun> rest(base.begin() + static_cast<std::ptrdiff_t>(keep), base.end());
        base.resize(keep);
        NonResidentOptions options;
        // The extension continues where the base stops: with fragments of 2 and 4 clusters and one
        // kept, its first VCN is 2. Its data size is 0 because the base attribute carries the
        // size.
        options.first_vcn = run_clusters(base);
        all[extension].in_use().add(non_resident_data(rest, 0, options));
    }
    if (!all.contains(0)) {
        ByteVector bitmap = mft_bitmap_.value_or(ByteVector(static_cast<std::size_t>(align8((geometry_.mft_records + 7) / 8))));
        if (!mft_bitmap_) {
            // Record 0 and the extension must be marked in use before the loop, or their own bits
            // would be missing from the MFT bitmap.
            all[0].in_use();
            for (const auto& [number, plan] : all)
                if ((plan.flags & 1) && number < geometry_.mft_records) bitmap[number / 8] |= static_cast<std::byte>(1 << (number % 8));
        }
        RecordPlan& mft = all[0];
        mft.flags |= 1;
        mft.times(0, 0);
        // The attribute list (0x20) sorts between the times (0x10) and the name (0x30), hence its
        // place between the two calls.
        if (mft_split_) {
            mft.add(resident_attribute(0x20, attribute_list_value({{0x10, 0, 0, 0},
                                                                   {0x30, 0, 0, 1},
                                                                   {0x80, 0, 0, 2},
                                                                   {0x80, run_clusters(base), static_cast<uint64_t>(mft_split_->first), 0},
                                                                   {0xB0, 0, 0, 3}})));
        }
        mft.file_name(5, u"$MFT", 3);
        // The size covers the whole MFT even when only the first runs are listed here.
        mft.add(non_resident_data(base, static_cast<int64_t>(geometry_.mft_records) * record_size_));
        mft.add(resident_attribute(0xB0, bitmap));
    }

    for (const auto& [number, plan] : all) {
        if (number < 0 || number >= geometry_.mft_records) throw std::logic_error("record outside the MFT");
        const ByteVector bytes = record_bytes(plan, number);
        // A record larger than a cluster may straddle two fragments.
        for (std::size_t done = 0; done < bytes.size();) {
            const int64_t at = static_cast<int64_t>(number) * record_size_ + static_cast<int64_t>(done);
            // Each piece stops at a cluster boundary, so mft_byte() is right for all of it: a
            // 4096-byte record on 1024-byte clusters goes out in four pieces. Records without a
            // plan stay zero.
            const auto piece = std::min<std::size_t>(bytes.size() - done, static_cast<std::size_t>(cluster_size_ - at % cluster_size_));
            put(image, static_cast<std::size_t>(mft_byte(at)), Bytes(bytes).subspan(done, piece));
            done += piece;
        }
    }
    put(image, static_cast<std::size_t>(geometry_.bitmap_lcn * cluster_size_), volume_bitmap());
    for (const auto& [lcn, content] : cluster_content_) put(image, static_cast<std::size_t>(lcn * cluster_size_), content);
    // Content placed near the end may have grown the image through put(); this cuts it back to the
    // volume's size.
    image.resize(static_cast<std::size_t>(geometry_.clusters * cluster_size_));
    return image;
}

// Uses the geometry as the constructor completed it, so the MFT's LCN is that of the first
// fragment. The sector is 512 bytes long here whatever bytes_per_sector says.
ByteVector NtfsImageBuilder::boot_sector() const {
    ByteVector image(512);
    std::memcpy(image.data() + 3, "NTFS    ", 8);
    write_le<uint16_t>(image, 0x0B, geometry_.bytes_per_sector);
    write_le<uint8_t>(image, 0x0D, geometry_.sectors_per_cluster);
    write_le<uint8_t>(image, 0x15, 0xF8);
    write_le<int64_t>(image, 0x28, geometry_.clusters * geometry_.sectors_per_cluster);
    write_le<int64_t>(image, 0x30, geometry_.mft_lcn);
    write_le<int64_t>(image, 0x38, geometry_.clusters / 2);
    write_le<int8_t>(image, 0x40, geometry_.record_size_code);
    write_le<int8_t>(image, 0x44, 1);
    write_le<uint16_t>(image, 0x1FE, 0xAA55);
    return image;
}

}  // namespace tallowin::testing
