/*
 * Takes one run-list entry apart: the two nibbles of its header byte give the field widths, and
 * from these follow the entry's size, its cluster count and its signed LCN offset. walk_runs calls
 * run_entry_fits before it uses the fields.
 */
#include "ntfs/ntfs_run_list.h"

namespace tallowin {
namespace {

unsigned count_bytes(Bytes entry) { return u8(entry, ntfs_run::kHeader) & 0x0F; }
unsigned offset_bytes(Bytes entry) { return u8(entry, ntfs_run::kHeader) >> 4; }

// An unsigned little-endian field of `width` bytes; bytes outside `entry` read as 0.
uint64_t field(Bytes entry, std::size_t at, unsigned width) {
    uint64_t value = 0;
    for (unsigned i = 0; i < width && i < ntfs_run::kMaxFieldBytes; ++i)
        value |= static_cast<uint64_t>(u8(entry, at + i)) << (8 * i);
    return value;
}

}  // namespace

std::size_t run_header_size(Bytes entry) { return 1 + count_bytes(entry) + offset_bytes(entry); }

uint64_t run_cluster_count(Bytes entry) { return field(entry, ntfs_run::kCount, count_bytes(entry)); }

int64_t run_offset(Bytes entry) {
    const unsigned width = offset_bytes(entry);
    if (width == 0) return 0;
    // For the bytes 11 05 F0 the width is 1 and the value 0xF0; bit 7 is set, so the upper 56 bits
    // are filled and the offset is -16. A width of 8 skips the fill, since shifting by 64 is
    // undefined.
    uint64_t value = field(entry, ntfs_run::kCount + count_bytes(entry), width);
    // The top bit of the last byte is the sign.
    if (width < ntfs_run::kMaxFieldBytes && (value >> (8 * width - 1)) & 1) value |= ~uint64_t{0} << (8 * width);
    return static_cast<int64_t>(value);
}

bool run_is_sparse(Bytes entry) { return offset_bytes(entry) == 0; }

bool run_entry_fits(Bytes entry) {
    return count_bytes(entry) <= ntfs_run::kMaxFieldBytes && offset_bytes(entry) <= ntfs_run::kMaxFieldBytes &&
           fits(entry, 0, run_header_size(entry));
}

}  // namespace tallowin
