// Turns a volume image into seeds for the fuzz targets.
//   make_seed IMAGE SEED          every sector that is not all zeros, as its
//                                 number and its bytes (the volume targets'
//                                 sparse input), up to their image limit
//   make_seed --records IMAGE DIR every 1024-byte block that begins with
//                                 "FILE", one file each (the record layer's)
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz_volume.h"

namespace {

int sparse_seed(const char* image, const char* seed) {
    std::ifstream in(image, std::ios::binary);
    std::ofstream out(seed, std::ios::binary);
    if (!in || !out) {
        std::cerr << "make_seed: cannot open " << (in ? seed : image) << "\n";
        return 1;
    }
    std::vector<char> sector(tallowin::fuzz::kSectorBytes);
    for (uint32_t number = 0; number * tallowin::fuzz::kSectorBytes < tallowin::fuzz::kMaxImageBytes; ++number) {
        if (!in.read(sector.data(), static_cast<std::streamsize>(sector.size()))) break;
        bool empty = true;
        for (char c : sector) empty = empty && c == 0;
        if (empty) continue;
        const char header[4] = {static_cast<char>(number), static_cast<char>(number >> 8),
                                static_cast<char>(number >> 16), static_cast<char>(number >> 24)};
        out.write(header, 4);
        out.write(sector.data(), static_cast<std::streamsize>(sector.size()));
    }
    return out ? 0 : 1;
}

int record_seeds(const char* image, const std::string& folder) {
    std::ifstream in(image, std::ios::binary);
    if (!in) {
        std::cerr << "make_seed: cannot open " << image << "\n";
        return 1;
    }
    std::vector<char> block(1024);
    int written = 0;
    for (int64_t at = 0; in.read(block.data(), static_cast<std::streamsize>(block.size())); at += 1024) {
        if (std::memcmp(block.data(), "FILE", 4) != 0) continue;
        std::ofstream out(folder + "-" + std::to_string(at), std::ios::binary);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        if (++written == 200) break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--records") return record_seeds(argv[2], argv[3]);
    if (argc == 3) return sparse_seed(argv[1], argv[2]);
    std::cerr << "usage: make_seed IMAGE SEED | make_seed --records IMAGE PREFIX\n";
    return 2;
}
