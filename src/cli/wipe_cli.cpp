// tallowin-cli wipe: scans, then destroys what the file system still keeps
// of the chosen findings.
#include <iostream>
#include <memory>

#include <unistd.h>

#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/scan_run.h"
#include "cli/selection.h"
#include "commands/wipe_command.h"
#include "lang/lang_text.h"
#include "lang/named_answer.h"

namespace tallowin {
namespace {

struct WipeArguments {
    bool yes = false;
    SelectionArguments selection;
    std::vector<std::string> sources;
};

int run_wipe(const WipeArguments& arguments, const CliOptions& options) {
    if (!arguments.yes && !::isatty(STDIN_FILENO)) {
        std::cerr << "tallowin-cli: there is no terminal to confirm the wipe on; pass --yes to wipe anyway\n";
        return kExitBadInput;
    }
    CliHost host;
    host.set_assume_yes(arguments.yes);
    Session session(host);
    apply_global_options(session, options);
    host.set_answer_word(named_answer(lang_text(session.LanguageBase, Text::wipe_confirmation)));
    Workspace workspace(session);
    if (const int status = scan_sources(workspace, arguments.sources); status != kExitOk) return status;

    std::string error;
    const auto checked = check_selected(session, session.ViewOrder, arguments.selection, error);
    if (!checked) {
        std::cerr << "tallowin-cli: " << error << '\n';
        return kExitBadInput;
    }
    run_wipe_command(workspace);
    return batch_done_whole(workspace.results, *checked) ? kExitOk : kExitIncomplete;
}

}  // namespace

void add_wipe_command(CLI::App& app, CliOptions& options) {
    auto arguments = std::make_shared<WipeArguments>();
    CLI::App* wipe = app.add_subcommand(
        "wipe", "Scan the sources, then overwrite the directory entries or file records of the chosen deleted files");
    wipe->add_option("--index", arguments->selection.indices, "Positions in the scan's listing, from 0 (N[,N...])")
        ->delimiter(',')
        ->required();
    wipe->add_flag("--yes", arguments->yes, "Do not ask for confirmation");
    wipe->add_option("SOURCE", arguments->sources, "Disk images or block devices; X=PATH picks the drive letter")
        ->required();
    wipe->callback([arguments, &options] { options.exit_code = run_wipe(*arguments, options); });
}

}  // namespace tallowin
