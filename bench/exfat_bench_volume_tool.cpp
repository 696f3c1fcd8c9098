// Writes the exFAT benchmark volume (exfat_bench_volume.h) to a file, for
// the benchmark against The Sleuth Kit (exfat_peer_bench.sh).
//
//   exfat_bench_volume IMAGE
#include <fstream>
#include <iostream>

#include "exfat_bench_volume.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: exfat_bench_volume IMAGE\n";
        return 2;
    }
    const auto made = tallowin::bench::make_exfat_bench_volume();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(made.image->data()), static_cast<std::streamsize>(made.image->size()));
    return out ? 0 : 1;
}
