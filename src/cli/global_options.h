#pragma once
// Options that hold for every subcommand: --lang (the language of the log and
// the listing) and --version.
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "core/session.h"

namespace tallowin {

// Adds --lang and --version to the application. Call before the subcommands
// are added, so that they pass --lang on to it wherever it is written.
void add_global_options(CLI::App& app, CliOptions& options);

// Gives a new Session the language chosen on the command line.
void apply_global_options(Session& session, const CliOptions& options);

}  // namespace tallowin
