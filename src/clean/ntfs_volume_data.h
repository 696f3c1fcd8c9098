#pragma once
// The two NTFS volume values the directory-entry eraser watches: the size of
// a file record and the MFT's valid data length (the bytes of the MFT in
// use), read from the volume's source after the mounted file system has
// written out what it holds.
#include <cstdint>
#include <optional>
#include <string>

#include "core/session.h"

namespace tallowin {

struct NtfsVolumeData {
    int32_t bytes_per_record = 0;
    int64_t mft_valid_data_length = 0;
    int64_t mft_allocated_bytes = 0;  // the clusters the MFT holds, in bytes
};

// Flushes the file system mounted at `root`, then reads record 0 of the
// volume under `letter`: its unnamed $DATA's initialized size.
std::optional<NtfsVolumeData> query_ntfs_volume_data(Session& session, char letter, const std::string& root);

}  // namespace tallowin
