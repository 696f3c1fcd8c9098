#pragma once
// The command line's subcommands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace tallowin {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitIncomplete = 1;  // a drive could not be scanned, a file not recovered whole
inline constexpr int kExitBadInput = 2;
inline constexpr int kExitInterrupted = 130;  // Ctrl-C, as a shell reports a process stopped by SIGINT

// The status that tells more of two: Ctrl-C, then bad input, then incomplete.
int worse_status(int a, int b);

struct CliOptions {
    int exit_code = kExitOk;
    int32_t language_base = 10000;  // --lang: the Session's LanguageBase
    std::optional<int64_t> offset;  // --offset: read each source's volume at this byte
};

void add_scan_command(CLI::App& app, CliOptions& options);
void add_types_command(CLI::App& app, CliOptions& options);
void add_tree_command(CLI::App& app, CliOptions& options);
void add_info_command(CLI::App& app, CliOptions& options);
void add_recover_command(CLI::App& app, CliOptions& options);
void add_wipe_command(CLI::App& app, CliOptions& options);
void add_clean_command(CLI::App& app, CliOptions& options);
void add_image_command(CLI::App& app, CliOptions& options);

}  // namespace tallowin
