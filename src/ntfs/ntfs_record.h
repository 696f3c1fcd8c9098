#pragma once
// Decoding one MFT file record held in memory: fix-ups, the attribute walk
// and the fields of an attribute. Every offset and length read from the
// record is checked against the buffer before it is used.
#include <cstdint>
#include <optional>
#include <string>

#include "disk/le.h"
#include "ntfs/ntfs_attribute_header.h"
#include "ntfs/ntfs_file_record.h"

namespace tallowin {

// One attribute of a record: exactly the bytes from its header to its end.
// An Attribute handed out by find_attribute is well formed: its header, its
// resident value or its run list lie inside it. It points into the record
// buffer and is valid while that buffer lives.
struct Attribute {
    Bytes bytes;

    uint16_t type() const { return static_cast<uint16_t>(u32le(bytes, ntfs_attr::kType) & 0xFFFF); }
    bool non_resident() const { return u8(bytes, ntfs_attr::kNonResident) != 0; }
    uint8_t name_length() const { return u8(bytes, ntfs_attr::kNameLength); }
    // The attribute's name (a named stream's); empty when unnamed or when
    // the name reaches past the attribute.
    std::u16string name() const {
        const Bytes raw = slice(bytes, u16le(bytes, ntfs_attr::kNameOffset), std::size_t{name_length()} * 2);
        std::u16string text;
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2) text += static_cast<char16_t>(u16le(raw, i));
        return text;
    }
    uint16_t flags() const { return u16le(bytes, ntfs_attr::kFlags); }
    bool encrypted() const { return (flags() & ntfs_attr::kFlagEncrypted) != 0; }

    // Resident attributes.
    uint32_t value_length() const { return u32le(bytes, ntfs_attr::kValueLength); }
    Bytes value() const {
        return non_resident() ? Bytes{} : slice(bytes, u16le(bytes, ntfs_attr::kValueOffset), value_length());
    }

    // Non-resident attributes.
    int64_t first_vcn() const { return s64le(bytes, ntfs_attr::kFirstVcn); }
    int64_t last_vcn() const { return s64le(bytes, ntfs_attr::kLastVcn); }
    Bytes run_list() const { return slice_from(bytes, u16le(bytes, ntfs_attr::kRunListOffset)); }
    // The number of clusters that a walk over the whole attribute covers: the
    // last VCN plus one, in 64 bits (a sparse file may reach past VCN 2^31).
    // An empty attribute (last VCN -1) covers none, nor does a damaged one
    // with a negative last VCN; the largest VCN stays countable. Walks end
    // where the runs end, so a span larger than the runs costs nothing.
    int64_t cluster_span() const {
        const int64_t last = last_vcn();
        if (last < 0) return 0;
        return last == INT64_MAX ? INT64_MAX : last + 1;
    }
};

bool has_file_signature(Bytes record);
uint16_t record_flags(Bytes record);

// Restores the last two bytes of every 512-byte block from the update
// sequence array. False when the array reaches past the record, or when a
// block's last two bytes are not the update sequence number: a write was
// interrupted there and the record is torn (`torn` then says so). Either
// makes the record unusable; blocks past the record's end are left alone.
bool apply_fixups(MutableBytes record, bool* torn = nullptr);

// The first unnamed attribute of `type` that is not among the first `skip`
// attributes of the record, whatever their types. The walk ends at the end
// marker, at an attribute of length 0 and at one that reaches past the
// record; an attribute whose inside is malformed is passed over.
std::optional<Attribute> find_attribute(Bytes record, uint16_t type, int32_t skip = 0);

// Every unnamed attribute of `type`, in record order: what calling
// find_attribute with skip 0, 1, 2, ... until it answers none meets, without
// the repeats.
template <typename Visit>
void for_each_attribute(Bytes record, uint16_t type, Visit visit);

// Non-resident: the allocated size (low 32 bits); resident: the value length.
uint32_t attribute_allocated_size(const Attribute& attribute);
// Non-resident: the data size; resident: the value length.
int64_t attribute_data_size(const Attribute& attribute);

// True when bit n of a bitmap is set; a bit past the bitmap's end is clear.
bool bitmap_bit(Bytes bitmap, uint32_t n);

// Every well-formed attribute of `type` named `name` (empty: unnamed), in
// record order.
template <typename Visit>
void for_each_attribute_named(Bytes record, uint16_t type, std::u16string_view name, Visit visit);

namespace detail {
// The attribute that starts at `offset`, if the walk may go on there; sets
// `offset` to the next one.
std::optional<Attribute> next_attribute(Bytes record, std::size_t& offset);
bool well_formed(const Attribute& attribute);
}  // namespace detail

template <typename Visit>
void for_each_attribute(Bytes record, uint16_t type, Visit visit) {
    std::size_t offset = u16le(record, ntfs_record::kFirstAttribute);
    while (const auto attribute = detail::next_attribute(record, offset))
        if (attribute->type() == type && attribute->name_length() == 0 && detail::well_formed(*attribute))
            visit(*attribute);
}

template <typename Visit>
void for_each_attribute_named(Bytes record, uint16_t type, std::u16string_view name, Visit visit) {
    std::size_t offset = u16le(record, ntfs_record::kFirstAttribute);
    while (const auto attribute = detail::next_attribute(record, offset)) {
        if (attribute->type() != type || attribute->name_length() != name.size()) continue;
        if (!name.empty() && attribute->name() != name) continue;
        if (detail::well_formed(*attribute)) visit(*attribute);
    }
}

}  // namespace tallowin
