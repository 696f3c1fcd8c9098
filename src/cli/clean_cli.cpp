// tallowin-cli clean: erases what deleted files left on a mounted volume
// (free MFT records, the slack after each file, the free space), through the
// file system itself.
#include <csignal>
#include <iostream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "clean/mount_table.h"
#include "cli/cli_host.h"
#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/sources.h"
#include "commands/clean_command.h"
#include "commands/drive_probe.h"
#include "disk/platform.h"

namespace tallowin {
namespace {

// A run cleans a single target, so one fixed letter is enough to tie together the drive, its
// mapping and its mount.
constexpr char kLetter = 'c';

struct CleanArguments {
    bool entries = false;
    bool tips = false;
    bool free_space = false;
    bool yes = false;
    std::string target;
};

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The source column of a mount table can be a free-form name such as "tmpfs". Only an absolute
// path to an existing regular file or block device is accepted as something that can be probed.
bool is_source_path(const std::string& path) {
    struct stat info {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &info) == 0 &&
           (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
}

// Puts the drive under its letter. A mount point is cleaned where it is; its
// volume's source, when the mount table names one, tells the file system.
bool add_clean_drive(Session& session, CleanController& controller, const std::string& target, std::string& error) {
    // A folder has to be a mount point itself; a folder deeper inside a volume is refused, so that
    // naming it does not clean the whole volume around it.
    if (is_folder(target)) {
        const auto mount = find_mount_at(target, read_mount_table());
        if (!mount) {
            error = target + " is a folder, not the root of a mounted volume";
            return false;
        }
        DriveInfo drive;
        drive.letter = kLetter;
        // Without a usable source the drive is not probed and carries only its letter; the mount
        // set below is then what the controller has to go on.
        if (is_source_path(mount->source)) {
            session.platform.map_drive(kLetter, mount->source);
            drive = probe_drive(session, kLetter);
        }
        controller.set_mount(kLetter, *mount);
        session.DriveList.push_back(std::move(drive));
        return true;
    }
    // An image format other than raw is turned down with its read-only reason, before the source
    // check and before any drive is added.
    if (const ImageFormat format = detect_image_format(target); format != ImageFormat::raw) {
        error = target + ": " + read_only_reason(format);
        return false;
    }
    // check_source returns the error text itself, and an empty string means the source can be
    // used.
    if (error = check_source(target); !error.empty()) return false;
    add_drives(session, {DriveSource{kLetter, target}});
    return true;
}

// A run ended by the system (a shutdown, a closed terminal) stops as Ctrl-C
// does, so that the cleaner's files go with it.
void stop_on_termination() {
    // Copies whatever action SIGINT has at this moment to the other two signals, so the Ctrl-C
    // handler must be installed before this runs. If the action cannot be read, SIGTERM and SIGHUP
    // keep their own behaviour.
    struct sigaction interrupt {};
    if (::sigaction(SIGINT, nullptr, &interrupt) != 0) return;
    ::sigaction(SIGTERM, &interrupt, nullptr);
    ::sigaction(SIGHUP, &interrupt, nullptr);
}

// Goes through setup, refusal and confirmation before the controller is started, and each of those
// stages can still end the run with kExitBadInput. The host and session are declared before the
// controller that uses them, so they are also destroyed after it.
int run_clean(const CleanArguments& arguments, const CliOptions& options) {
    CliHost host;
    host.set_assume_yes(arguments.yes);
    Session session(host);
    apply_global_options(session, options);
    CleanController controller(session, host);
    std::string error;
    if (!add_clean_drive(session, controller, arguments.target, error)) {
        std::cerr << "tallowin-cli: " << error << '\n';
        return kExitBadInput;
    }
    // Everything that makes the run impossible is said before anything is asked.
    const CleanDrive drive = controller.clean_drive(session.DriveList.front());
    const CleanOptions chosen{arguments.entries, arguments.tips, arguments.free_space};
    if (const CleanRefusal refusal = controller.refusal(session.DriveList.front(), drive, chosen, arguments.target)) {
        std::cerr << "tallowin-cli: " << refusal.line << '\n';
        return kExitBadInput;
    }
    // Without a terminal the question could not be answered, so a script gets a message that names
    // --yes instead of a plain "nothing cleaned".
    if (!arguments.yes && !::isatty(STDIN_FILENO)) {
        std::cerr << "tallowin-cli: there is no terminal to confirm the cleaning on; pass --yes to clean anyway\n";
        return kExitBadInput;
    }
    // With --yes the host returns true at once and prints no question.
    if (!host.ask_yes_no("Clean " + arguments.target + " (mounted at " + drive.root +
                         ")? Free space is filled to the last byte while the run lasts.")) {
        std::cerr << "tallowin-cli: nothing cleaned\n";
        return kExitBadInput;
    }

    stop_on_termination();
    controller.activate();
    controller.choose_line(1);
    // The options have to be in place before click, which starts the cleaning with whatever the
    // controller holds.
    controller.options() = chosen;
    const CleanOutcome outcome = controller.click();
    if (!outcome.started) return kExitBadInput;
    // Interruption is tested before errors, so a stopped run reports kExitInterrupted even if it
    // also met errors.
    if (outcome.interrupted || CliHost::interrupted()) return kExitInterrupted;
    return outcome.errors ? kExitIncomplete : kExitOk;
}

}  // namespace

void add_clean_command(CLI::App& app, CliOptions& options) {
    // The callback runs during parsing, after this function has returned, so it shares ownership
    // of the arguments. The options are captured by reference and have to outlive the parse; the
    // exit status goes back through options.exit_code, as the callback returns nothing.
    auto arguments = std::make_shared<CleanArguments>();
    CLI::App* clean = app.add_subcommand(
        "clean", "Erase deleted directory entries, cluster tips and free space of a mounted volume (as root)");
    clean->add_flag("--entries", arguments->entries, "Overwrite the free MFT records (NTFS only)");
    clean->add_flag("--tips", arguments->tips, "Overwrite the slack after the end of every file");
    clean->add_flag("--free-space", arguments->free_space, "Overwrite all free space (and free MFT records)");
    clean->add_flag("--yes", arguments->yes, "Do not ask for confirmation");
    clean->add_option("SOURCE-OR-MOUNT-POINT", arguments->target,
                      "The disk image or block device of a mounted volume, or its mount point")
        ->required();
    clean->callback([arguments, &options] { options.exit_code = run_clean(*arguments, options); });
}

}  // namespace tallowin
