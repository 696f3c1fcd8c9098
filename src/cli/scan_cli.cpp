#include <iostream>
#include <memory>

#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/listing.h"
#include "cli/sources.h"
#include "scan/scan_command.h"

namespace tallowin {
namespace {

struct ScanArguments {
    bool json = false;
    std::vector<std::string> sources;
};

int run_scan(const ScanArguments& arguments, const CliOptions& options) {
    std::string error;
    const auto sources = parse_sources(arguments.sources, error);
    if (!sources) {
        std::cerr << "tallowin-cli: " << error << '\n';
        return kExitBadInput;
    }
    for (const auto& source : *sources) {
        if (const std::string problem = check_source(source.path); !problem.empty()) {
            std::cerr << "tallowin-cli: " << problem << '\n';
            return kExitBadInput;
        }
    }
    CliHost host;
    Session session(host);
    apply_global_options(session, options);
    add_drives(session, *sources);
    run_scan_command(session);

    const auto findings = all_findings(session);
    if (arguments.json)
        std::cout << findings_json(session, findings).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << '\n';
    else
        print_table(std::cout, session, findings);

    for (const auto& drive : session.DriveList)
        if (drive.fs_name.empty()) return kExitIncomplete;
    return kExitOk;
}

}  // namespace

void add_scan_command(CLI::App& app, CliOptions& options) {
    auto arguments = std::make_shared<ScanArguments>();
    CLI::App* scan = app.add_subcommand("scan", "List the deleted files of each source (disk image or block device)");
    scan->add_flag("--json", arguments->json, "Print the findings as JSON instead of a table");
    scan->add_option("SOURCE", arguments->sources, "Disk images or block devices; X=PATH picks the drive letter")
        ->required();
    scan->callback([arguments, &options] { options.exit_code = run_scan(*arguments, options); });
}

}  // namespace tallowin
