#pragma once
// Small helpers shared by the benchmarks: a silent host, a clock, peak memory
// and running a peer tool for comparison.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>

#include "scan/host.h"

namespace tallowin::bench {

class SilentHost final : public Host {
public:
    void out_text(std::string_view, MessageKind, bool) override {}
    void set_progress_max(int64_t) override {}
    void set_progress(int64_t) override {}
    void set_file_counter(std::string_view) override {}
    bool pump_events() override { return false; }
    bool ask_yes_no(std::string_view) override { return false; }
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

}  // namespace tallowin::bench
