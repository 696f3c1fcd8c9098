#include <fstream>
#include <iostream>
#include <memory>

#include <unistd.h>

#include "cli/bodyfile.h"
#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/json_writer.h"
#include "cli/listing.h"
#include "cli/output_check.h"
#include "cli/scan_run.h"
#include "cli/terminal_text.h"
#include "cli/views_cli.h"

namespace tallowin {
namespace {

struct ScanArguments {
    bool json = false;
    bool jsonl = false;
    bool long_form = false;
    bool local_times = false;
    std::string bodyfile;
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
    session.deep_scan = request.deep;
    Workspace workspace(session);
    const int scan_status = scan_sources(workspace, host, arguments.sources, options.offset);
    if (scan_status == kExitBadInput) return scan_status;
    if (std::string error; !apply_view_request(workspace, request, error)) {
        std::cerr << "tallowin-cli: " << error << '\n';
        return kExitBadInput;
    }

    // After Ctrl-C the findings so far are listed, as the window keeps them.
    const auto& findings = session.ViewOrder;
    if (!arguments.bodyfile.empty()) {
        int status = scan_status;
        if (arguments.bodyfile == "-") {
            write_bodyfile(std::cout, session, findings);
            return worse_status(status, output_written(std::cout) ? kExitOk : kExitIncomplete);
        }
        std::ofstream body(arguments.bodyfile, std::ios::binary | std::ios::trunc);
        if (body) write_bodyfile(body, session, findings);
        body.close();
        if (!body) {
            std::cerr << "tallowin-cli: cannot write the body file " << arguments.bodyfile << '\n';
            status = worse_status(status, kExitIncomplete);
        }
        return status;
    }
    if (arguments.json || arguments.jsonl)
        write_findings_json(std::cout, session, findings, arguments.jsonl ? JsonLayout::lines : JsonLayout::array);
    else
        print_table(std::cout, session, findings,
                    {.terminal = ::isatty(STDOUT_FILENO) != 0,
                     .columns = terminal_columns(),
                     .long_form = arguments.long_form,
                     .local_times = arguments.local_times});
    return worse_status(scan_status, output_written(std::cout) ? kExitOk : kExitIncomplete);
}

}  // namespace

void add_scan_command(CLI::App& app, CliOptions& options) {
    // The callback holds a share of the arguments, so the addresses given to CLI11 below stay
    // valid after this function returns.
    auto arguments = std::make_shared<ScanArguments>();
    CLI::App* scan = app.add_subcommand("scan", "List the deleted files of each source (disk image or block device)");
    auto* json = scan->add_flag("--json", arguments->json, "Print the findings as a JSON array instead of a table");
    scan->add_flag("--jsonl", arguments->jsonl, "Print the findings as JSON Lines, one object per line")
        ->excludes(json);
    scan->add_flag("--long", arguments->long_form,
                   "Add the Entry column: the MFT record and its sequence number (NTFS, \"1234-5\") or the "
                   "directory cluster and byte offset of the entry (FAT, \"5:96\")");
    scan->add_flag("--local-times", arguments->local_times,
                   "Show NTFS times (kept in UTC, marked Z) in the local time zone; FAT times are shown as stored");
    scan->add_option("--bodyfile", arguments->bodyfile,
                     "Write the findings to FILE (- for standard output) as a body file for mactime's timeline, "
                     "instead of the table")
        ->type_name("FILE")
        ->excludes(json);
    scan->add_option("SOURCE", arguments->sources, "Disk images or block devices; X=PATH picks the drive letter")
        ->required();
    add_view_options(*scan, arguments->views);
    scan->callback([arguments, &options] { options.exit_code = run_scan(*arguments, options); });
}

}  // namespace tallowin
