// tallowin-cli wipe: scans, then destroys what the file system still keeps
// of the chosen findings.
#include <chrono>
#include <iostream>
#include <memory>

#include <unistd.h>

#include "cli/batch_cli.h"
#include "cli/batch_report.h"
#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/sources.h"
#include "cli/terminal_text.h"
#include "commands/same_volume.h"
#include "commands/wipe_command.h"
#include "disk/platform.h"
#include "lang/lang_text.h"
#include "lang/named_answer.h"

namespace tallowin {
namespace {

constexpr std::size_t kListedBeforeQuestion = 20;

struct WipeArguments {
    bool yes = false;
    BatchArguments batch;
};

// The files about to be wiped, so that the question is answered knowingly:
// each one's number, name and path.
void list_files_to_wipe(const Session& session, const std::vector<int32_t>& chosen, bool terminal) {
    // Names and paths come from the scanned volume, so control characters are escaped when the
    // list goes to a terminal, where they would act on it; redirected output gets the text
    // unchanged.
    const auto shown = [terminal](std::string text) { return terminal ? escape_controls(text) : text; };
    std::cerr << "Files to wipe (" << chosen.size() << "):\n";
    for (std::size_t i = 0; i < chosen.size() && i < kListedBeforeQuestion; ++i) {
        // `chosen` holds indices into FoundFiles, while the number printed is the finding's own
        // `list_number`.
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(chosen[i])];
        std::cerr << "  #" << file.list_number << "  " << shown(file.name.str()) << "  in " << shown(file.path.str())
                  << '\n';
    }
    // With 25 files chosen, 20 are listed and this line says "and 5 more"; with exactly 20 it is
    // left out.
    if (chosen.size() > kListedBeforeQuestion) std::cerr << "  and " << chosen.size() - kListedBeforeQuestion << " more\n";
}

int fail(const std::string& message) {
    std::cerr << "tallowin-cli: " << message << '\n';
    return kExitBadInput;
}

int run_wipe(const WipeArguments& arguments, const CliOptions& options) {
    if (const int status = check_batch_arguments(arguments.batch, false); status != kExitOk) return status;
    // Without a terminal on standard input nobody could answer the question, so this refuses
    // before time is spent on the scan.
    if (!arguments.yes && !::isatty(STDIN_FILENO))
        return fail("there is no terminal to confirm the wipe on; pass --yes to wipe anyway");
    std::string error;
    const auto sources = parse_sources(arguments.batch.sources, error);
    if (!sources) return fail(error);
    // An image behind a loop device or a FUSE mount is as mounted as a block
    // device: its file system keeps its own picture of the sectors.
    std::vector<std::string> paths;
    for (const auto& source : *sources) paths.push_back(source.path);
    if (const auto risk = wipe_risk(paths))
        return fail(risk->source + " is mounted at " + risk->mount_point +
                    ": wiping under a mounted file system would corrupt it; unmount it first");
    for (const auto& path : paths)
        if (const ImageFormat format = detect_image_format(path); format != ImageFormat::raw)
            return fail(path + ": " + read_only_reason(format) + "; recover the files instead");

    CliHost host;
    host.set_assume_yes(arguments.yes);
    Session session(host);
    apply_global_options(session, options);
    // The word to type is taken from the confirmation text in the session's language, so it is
    // read after the global options are applied.
    host.set_answer_word(named_answer(lang_text(session.LanguageBase, Text::wipe_confirmation)));
    Workspace workspace(session);
    std::vector<int32_t> chosen;
    int scan_status = kExitOk;
    // A status other than kExitOk ends the command before the wipe starts; `scan_status` is kept
    // apart and handed to finish_batch at the end.
    if (const int status = prepare_batch(workspace, host, arguments.batch, false, options.offset, chosen, scan_status);
        status != kExitOk)
        return status;
    // Described before the wipe, so the rows for the report are taken from the findings as they
    // stood after the scan.
    const ChosenRows rows = describe_rows(session, chosen);
    list_files_to_wipe(session, chosen, ::isatty(STDERR_FILENO) != 0);

    // The clock starts after the scan and the listing, so the time handed to finish_batch leaves
    // both out.
    const auto start = std::chrono::steady_clock::now();
    run_wipe_command(workspace);
    return finish_batch(workspace, rows, chosen.size(), FileAction::wipe, arguments.batch.json, scan_status, start);
}

}  // namespace

void add_wipe_command(CLI::App& app, CliOptions& options) {
    // CLI11 writes into these fields while parsing and runs the callback later, both after this
    // function has returned, so the callback's copy of the pointer keeps them alive. `options` is
    // held by reference and must still exist then.
    auto arguments = std::make_shared<WipeArguments>();
    CLI::App* wipe = app.add_subcommand(
        "wipe",
        "Scan the sources, then overwrite the directory entries or file records of the chosen deleted files: the rows "
        "numbered by --index, or every row the view options leave with --all");
    wipe->add_flag("--yes", arguments->yes, "Do not ask for confirmation");
    add_batch_options(*wipe, arguments->batch);
    wipe->callback([arguments, &options] { options.exit_code = run_wipe(*arguments, options); });
}

}  // namespace tallowin
