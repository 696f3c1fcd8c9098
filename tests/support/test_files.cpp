/*
 * Generates repeatable file content and ties a temporary folder to the lifetime of an object.
 */
#include "support/test_files.h"

#include <cstdint>

#include <unistd.h>

namespace tallowin::testing {

std::vector<std::byte> pattern(std::size_t size, unsigned seed) {
    std::vector<std::byte> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<std::byte>(x >> 16);
    }
    return out;
}

RecoveryTarget::RecoveryTarget(const std::string& name)
    : folder(std::filesystem::temp_directory_path() / ("tallowin-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder);
}

RecoveryTarget::~RecoveryTarget() { std::filesystem::remove_all(folder); }

}  // namespace tallowin::testing
