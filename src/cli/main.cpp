// tallowin-cli: the scriptable front end over the recovery core.
#include <clocale>
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/global_options.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    tallowin::CliHost::install_interrupt_handler();

    CLI::App app{"Tallowin: finds deleted files on FAT and NTFS volumes and recovers them."};
    app.require_subcommand(1);
    tallowin::CliOptions options;
    tallowin::add_global_options(app, options);
    tallowin::add_scan_command(app, options);
    tallowin::add_types_command(app, options);
    tallowin::add_tree_command(app, options);
    tallowin::add_recover_command(app, options);
    tallowin::add_wipe_command(app, options);
    tallowin::add_clean_command(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Error& error) {
        return app.exit(error);
    }
    return options.exit_code;
}
