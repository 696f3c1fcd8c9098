#pragma once
// One entry of a run list, the mapping of an attribute's clusters: a header
// byte (low nibble n = bytes of the cluster count, high nibble m = bytes of
// the LCN offset), the count, then the offset relative to the previous run's
// LCN. A header byte of 0 ends the list; m = 0 marks a sparse run.
#include <cstddef>
#include <cstdint>

#include "disk/le.h"

namespace tallowin {

namespace ntfs_run {
inline constexpr std::size_t kHeader = 0;
inline constexpr std::size_t kCount = 1;
inline constexpr uint8_t kEndOfList = 0;
// A count or offset wider than 64 bits cannot be held.
inline constexpr unsigned kMaxFieldBytes = 8;
}  // namespace ntfs_run

// The size of the entry: 1 + n + m.
std::size_t run_header_size(Bytes entry);
// Bytes 1 to n, unsigned.
uint64_t run_cluster_count(Bytes entry);
// Bytes n + 1 to n + m, sign-extended; 0 for a sparse run.
int64_t run_offset(Bytes entry);
// True when the entry's header announces no LCN offset.
bool run_is_sparse(Bytes entry);
// True when the whole entry, as its header describes it, lies in `entry`
// and both fields fit in 64 bits.
bool run_entry_fits(Bytes entry);

}  // namespace tallowin
