/*
 * Decodes a file record held in memory. apply_fixups has to run on a freshly read record before
 * its attributes are walked, because the last two bytes of each protected block hold the sequence
 * number until then. next_attribute steps from header to header, and find_attribute applies
 * well_formed to a match before handing it out.
 */
#include "ntfs/ntfs_record.h"

#include <cstring>

#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_runs.h"

namespace tallowin {

bool has_file_signature(Bytes record) {
    return fits(record, ntfs_record::kSignature, ntfs_record::kSignatureLength) &&
           std::memcmp(record.data() + ntfs_record::kSignature, "FILE", ntfs_record::kSignatureLength) == 0;
}

uint16_t record_flags(Bytes record) { return u16le(record, ntfs_record::kFlags); }

bool apply_fixups(MutableBytes record, bool* torn) {
    using namespace ntfs_record;
    if (torn) *torn = false;
    const std::size_t array = u16le(record, kUsaOffset);
    const std::size_t entries = u16le(record, kUsaCount);
    if (entries < 2) return true;
    if (!fits(record.size(), array, 2 * entries)) return false;
    const uint16_t sequence = u16le(record, array);
    // All blocks are compared before any is changed, so a torn record keeps its bytes as read. A
    // 1024-byte record has three entries: the sequence number and the words for offsets 510 and
    // 1022.
    for (std::size_t i = 1; i < entries; ++i) {
        const std::size_t block_end = kFixupBlock * i;
        if (block_end > record.size()) break;
        if (u16le(record, block_end - 2) != sequence) {
            if (torn) *torn = true;
            return false;
        }
    }
    for (std::size_t i = 1; i < entries; ++i) {
        const std::size_t block_end = kFixupBlock * i;
        if (block_end > record.size()) break;
        // This overwrites the sequence number, so a second call on the same buffer would as a rule
        // report the record torn.
        record[block_end - 2] = record[array + 2 * i];
        record[block_end - 1] = record[array + 2 * i + 1];
    }
    return true;
}

namespace detail {

std::optional<Attribute> next_attribute(Bytes record, std::size_t& offset) {
    // Only the type is required at first, because the end marker may be the last four bytes of the
    // record, with no length after it.
    if (!fits(record, offset, sizeof(uint32_t))) return std::nullopt;
    if ((u32le(record, offset + ntfs_attr::kType) & 0xFFFF) == ntfs_attr::kEndMarker) return std::nullopt;
    if (!fits(record, offset + ntfs_attr::kLength, sizeof(uint32_t))) return std::nullopt;
    const uint32_t length = u32le(record, offset + ntfs_attr::kLength);
    // A length of 0 would keep the walk at the same offset forever.
    if (length == 0 || !fits(record, offset, length)) return std::nullopt;
    const Attribute attribute{record.subspan(offset, length)};
    offset += length;
    return attribute;
}

bool well_formed(const Attribute& attribute) {
    const Bytes bytes = attribute.bytes;
    if (!attribute.non_resident()) {
        if (!fits(bytes, 0, ntfs_attr::kResidentHeaderSize)) return false;
        return fits(bytes, u16le(bytes, ntfs_attr::kValueOffset), attribute.value_length());
    }
    if (!fits(bytes, 0, ntfs_attr::kNonResidentHeaderSize)) return false;
    if (u16le(bytes, ntfs_attr::kRunListOffset) >= bytes.size()) return false;
    // The visitor does nothing; only the verdict of the walk over the run list counts.
    return walk_runs(attribute, [](const Run&) {});
}

}  // namespace detail

std::optional<Attribute> find_attribute(Bytes record, uint16_t type, int32_t skip) {
    std::size_t offset = u16le(record, ntfs_record::kFirstAttribute);
    while (const auto attribute = detail::next_attribute(record, offset)) {
        // Skipping comes before the tests, so named and malformed attributes use up the count too.
        if (skip > 0) {
            --skip;
            continue;
        }
        if (attribute->type() == type && attribute->name_length() == 0 && detail::well_formed(*attribute))
            return attribute;
    }
    return std::nullopt;
}

uint32_t attribute_allocated_size(const Attribute& attribute) {
    if (!attribute.non_resident()) return attribute.value_length();
    return static_cast<uint32_t>(u64le(attribute.bytes, ntfs_attr::kAllocatedSize));
}

int64_t attribute_data_size(const Attribute& attribute) {
    if (!attribute.non_resident()) return attribute.value_length();
    // A damaged record can give a negative size here, so callers have to bound it before use.
    return s64le(attribute.bytes, ntfs_attr::kDataSize);
}

bool bitmap_bit(Bytes bitmap, uint32_t n) {
    const std::size_t byte = n / 8;
    if (byte >= bitmap.size()) return false;
    // Bits are numbered from the lowest of each byte: n = 13 is bit 5 of byte 1.
    return (std::to_integer<uint8_t>(bitmap[byte]) >> (n % 8)) & 1;
}

}  // namespace tallowin
