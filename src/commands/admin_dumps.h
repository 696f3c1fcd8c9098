#pragma once
// The administrator dumps: a finding's MFT record as it lies on disk (before
// its update sequence is applied) and a drive's first sector, read for the
// front end to save. Nothing is written to the volume.
#include <cstddef>
#include <string>
#include <vector>

#include "core/session.h"

namespace tallowin {

inline constexpr std::size_t kMftDumpBytes = 1024;
inline constexpr std::size_t kFirstSectorBytes = 512;

// The block read, or why none was: a front end saves nothing then and logs
// `why` instead.
struct DumpBlock {
    std::vector<std::byte> bytes;  // kMftDumpBytes or kFirstSectorBytes, or empty
    std::string why;               // a log line when `bytes` is empty
    bool read() const { return !bytes.empty(); }
};

// 1024 bytes at the finding's record, its position taken from the geometry
// of the finding's own volume (bytes per sector and sectors per cluster of
// its boot sector), whatever the record size.
DumpBlock dump_mft_record(Session& session, const FileInfo& file);

// The first 512 bytes of the drive's volume.
DumpBlock dump_first_sector(Session& session, char letter);

}  // namespace tallowin
