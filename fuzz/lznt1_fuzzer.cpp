// The LZNT1 decoder: any input, into a unit of 16 clusters of 4 KiB.
#include <vector>

#include "ntfs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tallowin;
    std::vector<std::byte> output(16 * 4096);
    const Lznt1Result result = lznt1_decompress(Bytes(reinterpret_cast<const std::byte*>(data), size), output);
    if (result.produced > output.size()) __builtin_trap();
    return 0;
}
