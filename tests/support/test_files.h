#pragma once
// Content for composed files and a place to recover them to: bytes that
// differ from cluster to cluster, so a misplaced run shows, and a temporary
// folder that goes away with the test.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tallowin::testing {

// `size` pseudo-random bytes, the same for the same `seed`.
std::vector<std::byte> pattern(std::size_t size, unsigned seed);

// A folder "tallowin-NAME-PID" below the system's temporary folder, created
// at once and removed with everything in it at the end of the scope.
struct RecoveryTarget {
    explicit RecoveryTarget(const std::string& name);
    ~RecoveryTarget();
    RecoveryTarget(const RecoveryTarget&) = delete;
    RecoveryTarget& operator=(const RecoveryTarget&) = delete;

    // The one file a test recovers into it.
    std::string file() const { return (folder / "out.bin").string(); }

    std::filesystem::path folder;
};

}  // namespace tallowin::testing
