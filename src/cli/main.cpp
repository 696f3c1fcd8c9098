// tallowin-cli: the scriptable front end over the recovery core.
#include <clocale>
#include <csignal>
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/output_check.h"
#include "cli/usage_words.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    tallowin::CliHost::install_interrupt_handler();
    // A reader that goes away (a closed pipe) must end in a message and exit
    // status 1, which the output check gives, not in a silent death.
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App app{"Tallowin: finds deleted files on FAT and NTFS volumes and recovers them."};
    app.require_subcommand(1);
    tallowin::CliOptions options;
    tallowin::add_global_options(app, options);
    tallowin::add_scan_command(app, options);
    tallowin::add_types_command(app, options);
    tallowin::add_tree_command(app, options);
    tallowin::add_info_command(app, options);
    tallowin::add_recover_command(app, options);
    tallowin::add_wipe_command(app, options);
    tallowin::add_clean_command(app, options);
    tallowin::add_image_command(app, options);
    // A word CLI11 would only answer with "A subcommand is required" is named,
    // with the nearest command or option it may have meant.
    if (const std::string problem = tallowin::first_unknown_word(app, argc, argv); !problem.empty()) {
        std::cerr << "tallowin-cli: " << problem << '\n';
        return tallowin::kExitBadInput;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Error& error) {
        // --help and --version end here with 0; every option CLI11 refuses
        // is bad input, whatever number it gives the kind of fault.
        const int status = app.exit(error);
        if (status == 0) return tallowin::output_written(std::cout) ? 0 : tallowin::kExitIncomplete;
        if (dynamic_cast<const CLI::RuntimeError*>(&error)) return status;  // our own, with its own status
        return dynamic_cast<const CLI::ParseError*>(&error) ? tallowin::kExitBadInput : status;
    }
    return options.exit_code;
}
