#pragma once
// Small helpers shared by the benchmarks: a silent host, a clock, peak memory
// and running a peer tool for comparison.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "core/host.h"

namespace tallowin::bench {

using tallowin::SilentHost;

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of this process (user and system), in seconds: on a busy
// machine it tells the work done far better than the wall clock.
inline double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Peak resident memory of this process so far, in MiB.
inline double peak_memory_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

inline bool tool_installed(const std::string& tool) {
    return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// Wall time of a shell command whose output is discarded; negative when it failed.
inline double time_command(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system((command + " > /dev/null 2>&1").c_str());
    const double elapsed = seconds_since(start);
    return status == 0 ? elapsed : -1.0;
}

// A plain sequential read of up to `limit` bytes from `offset` in 1 MiB
// blocks; `bytes_read` receives how many arrived.
inline double plain_read_seconds(const std::string& path, int64_t offset, int64_t limit, int64_t& bytes_read) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    const auto start = std::chrono::steady_clock::now();
    bytes_read = 0;
    for (ssize_t n; bytes_read < limit && (n = ::pread(fd, buffer.data(), buffer.size(), offset + bytes_read)) > 0;)
        bytes_read += n;
    const double elapsed = seconds_since(start);
    ::close(fd);
    return elapsed;
}

// The same bytes read and written to `output` in 1 MiB blocks: the floor
// that any copy pays. The output is removed afterwards.
inline double plain_copy_seconds(const std::string& path, int64_t offset, int64_t bytes, const std::string& output) {
    const int in = ::open(path.c_str(), O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(1 << 20);
    const auto start = std::chrono::steady_clock::now();
    int64_t total = 0;
    for (ssize_t n; total < bytes && (n = ::pread(in, buffer.data(), buffer.size(), offset + total)) > 0;) {
        if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) break;
        total += n;
    }
    const double elapsed = seconds_since(start);
    ::close(in);
    ::close(out);
    std::filesystem::remove(output);
    return elapsed;
}

}  // namespace tallowin::bench
