#pragma once
// A large NTFS volume for the scan benchmark: a real mkntfs volume when the
// tool is installed (so that peer tools accept it), otherwise a minimal one,
// and in both cases an MFT grown to many records, about half of them deleted
// files spread over thousands of deleted folders.
#include <cstdint>
#include <string>

namespace tallowin::bench {

struct BenchVolumePlan {
    int64_t volume_bytes = int64_t{4} << 30;  // a sparse file: only what is written takes room
    int32_t records = 204800;
    int32_t folders = 4000;
    uint64_t seed = 20240611;
};

struct BenchVolume {
    std::string base;          // "mkntfs" or "minimal"
    int32_t records = 0;
    int32_t folders = 0;
    int32_t deleted_files = 0;
    int32_t reused_files = 0;  // deleted files whose clusters are all allocated again
    int32_t live_files = 0;
};

// Writes the volume to `path`; false with `error` set when it cannot.
bool make_bench_volume(const std::string& path, const BenchVolumePlan& plan, BenchVolume& made, std::string& error);

}  // namespace tallowin::bench
