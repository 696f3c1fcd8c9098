#pragma once
// The free space of an NTFS volume, counted in its cluster bitmap.
#include <cstdint>
#include <optional>

#include "core/session.h"

namespace tallowin {

// Bytes in the clusters that $Bitmap (record 6) marks free, among the
// volume's clusters that lie inside its source of `source_bytes` bytes (0:
// size unknown) and that the bitmap describes; nullopt when the volume, its
// MFT or record 6 cannot be read.
std::optional<int64_t> ntfs_free_bytes(Session& session, char letter, int64_t source_bytes);

}  // namespace tallowin
