#pragma once
// The composed exFAT volume of the exFAT benchmarks: about 120,000 directory
// entries in 100 folders of 400 files (three entries each), every other file
// deleted, each file one cluster of its own content. Beside the image, the
// structures a scan must read: the boot region, the FAT, the allocation
// bitmap, the up-case table, the root and the folders.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "io_model.h"

namespace tallowin::bench {

struct ExfatBenchVolume {
    std::shared_ptr<std::vector<std::byte>> image;
    std::vector<Extent> structures;
    uint32_t cluster_count = 0;  // of 4 KiB, as ExfatGeometry counts them
    uint32_t folders = 0;
    uint32_t files = 0;
    uint32_t deleted_files = 0;
};

ExfatBenchVolume make_exfat_bench_volume();

}  // namespace tallowin::bench
