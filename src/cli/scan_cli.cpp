#include <iostream>
#include <memory>

#include <unistd.h>

#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/json_writer.h"
#include "cli/listing.h"
#include "cli/output_check.h"
#include "cli/scan_run.h"
#include "cli/views_cli.h"

namespace tallowin {
namespace {

struct ScanArguments {
    bool json = false;
    bool jsonl = false;
    std::vector<std::string> sources;
    ViewArguments views;
};

int run_scan(const ScanArguments& arguments, const CliOptions& options) {
    ViewRequest request;
    if (std::string error; !parse_view_arguments(arguments.views, request, error)) {
        std::cerr << "tallowin-cli: " << error << '\n';
        return kExitBadInput;
    }
    CliHost host;
    Session session(host);
    apply_global_options(session, options);
    Workspace workspace(session);
    const int scan_status = scan_sources(workspace, host, arguments.sources, options.offset);
    if (scan_status == kExitBadInput) return scan_status;
    if (std::string error; !apply_view_request(workspace, request, error)) {
        std::cerr << "tallowin-cli: " << error << '\n';
        return kExitBadInput;
    }

    // After Ctrl-C the findings so far are listed, as the window keeps them.
    const auto& findings = session.ViewOrder;
    if (arguments.json || arguments.jsonl)
        write_findings_json(std::cout, session, findings, arguments.jsonl ? JsonLayout::lines : JsonLayout::array);
    else
        print_table(std::cout, session, findings, ::isatty(STDOUT_FILENO) != 0);
    return worse_status(scan_status, output_written(std::cout) ? kExitOk : kExitIncomplete);
}

}  // namespace

void add_scan_command(CLI::App& app, CliOptions& options) {
    auto arguments = std::make_shared<ScanArguments>();
    CLI::App* scan = app.add_subcommand("scan", "List the deleted files of each source (disk image or block device)");
    auto* json = scan->add_flag("--json", arguments->json, "Print the findings as a JSON array instead of a table");
    scan->add_flag("--jsonl", arguments->jsonl, "Print the findings as JSON Lines, one object per line")
        ->excludes(json);
    scan->add_option("SOURCE", arguments->sources, "Disk images or block devices; X=PATH picks the drive letter")
        ->required();
    add_view_options(*scan, arguments->views);
    scan->callback([arguments, &options] { options.exit_code = run_scan(*arguments, options); });
}

}  // namespace tallowin
