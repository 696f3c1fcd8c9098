// tallowin-cli image: copies a device or an image, failing or not, into a raw
// image file with a map of what could not be read, and continues from the
// map on a later run.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

#include "cli/cli_host.h"
#include "cli/commands.h"
#include "commands/disk_imaging.h"
#include "core/services.h"

namespace tallowin {
namespace {

// Filled in by the parser; the initial values stand for options not given.
struct ImageArguments {
    std::string source;
    std::string target;
    std::string map;
    bool resume = false;
    int retries = 2;
};

// Rounds to whole seconds and writes hours:minutes:seconds: 3725.4 becomes 3725, then "1:02:05".
// The test for negative, infinite and NaN values comes first because converting those last two to
// an integer is undefined.
std::string duration_text(double seconds) {
    if (seconds < 0 || !std::isfinite(seconds)) return "?";
    const auto whole = static_cast<int64_t>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", whole / 3600, static_cast<int>(whole / 60 % 60),
                  static_cast<int>(whole % 60));
    return text;
}

// The figures of a run on one line, drawn over itself on a terminal.
class TerminalProgress final : public ImagingObserver {
public:
    // Decided once: without a terminal, or with --quiet, progress() returns at once and nothing is
    // ever drawn.
    explicit TerminalProgress(bool quiet) : shown_(!quiet && ::isatty(STDERR_FILENO)) {}
    ~TerminalProgress() override { clear(); }

    void progress(const ImagingProgress& now) override {
        if (!shown_) return;
        // Unreadable bytes count as done, so a run over a bad area still reaches 100. The division
        // cuts off: 30 copied and 5 unreadable of 200 give 17. A total of zero shows 100 instead
        // of dividing by it.
        const int percent = now.total > 0 ? static_cast<int>((now.copied + now.unreadable) * 100 / now.total) : 100;
        std::string line = "[" + std::string(percent < 10 ? "  " : percent < 100 ? " " : "") + std::to_string(percent) +
                           "%] pass " + std::to_string(now.pass) + ": " + format_size(now.copied) + " copied, " +
                           format_size(now.unreadable) + " unreadable, " +
                           format_size(static_cast<int64_t>(now.bytes_per_second)) + "/s, " +
                           duration_text(now.seconds_left) + " left";
        // The erase code after the text removes the tail of a longer line drawn before.
        std::cerr << '\r' << line << "\033[K" << std::flush;
        drawn_ = true;
    }
    // The way Ctrl-C reaches the imaging run: the run asks its observer, which passes on CliHost's
    // static flag.
    bool stop_requested() override { return CliHost::interrupted(); }
    // Erases only a line that was drawn, so calling it twice does no harm: run_image calls it
    // before its messages, and the destructor covers every other way out.
    void clear() {
        if (drawn_) std::cerr << "\r\033[K" << std::flush;
        drawn_ = false;
    }

private:
    bool shown_;
    bool drawn_ = false;
};

// Gives every refusal the same exit code, so a caller can print and return in one statement.
int fail(const std::string& message) {
    std::cerr << "tallowin-cli: " << message << '\n';
    return kExitBadInput;
}

// Handles the report in two stages: a refusal ends as bad input, and only without one is the
// result read for how the copying ended. The exit code then tells a full copy from an incomplete
// or interrupted one.
int run_image(const ImageArguments& arguments) {
    ImagingRequest request{arguments.source, arguments.target, arguments.map, arguments.resume, {}};
    request.options.retries = arguments.retries;
    TerminalProgress progress(CliHost::quiet());
    const ImagingReport report = run_imaging(request, progress);
    // Must come before any message, or the text would land on the progress line.
    progress.clear();
    switch (report.refusal) {
    case ImagingRefusal::none: break;
    case ImagingRefusal::source_unreadable: return fail(arguments.source + " cannot be read: " + report.detail);
    case ImagingRefusal::target_on_source:
        return fail("the image would be written to the disk it copies (" + arguments.source +
                    "): choose a target on another disk");
    case ImagingRefusal::target_exists:
        return fail(report.detail + " is there already: choose another file, or continue from its map with --resume");
    case ImagingRefusal::map_unusable:
        return fail("the map " + report.map_path + " cannot be continued: " + report.detail);
    case ImagingRefusal::no_room:
        return fail("not enough room for the image: " + format_size(report.needed) + " needed, " +
                    format_size(report.free) + " free");
    case ImagingRefusal::target_unwritable:
        return fail("the image " + arguments.target + " cannot be written: " + report.detail);
    }
    const ImagingResult& result = report.result;
    // Shared by the endings after which --resume can carry on.
    const std::string kept = "the map " + report.map_path + " keeps where to continue (--resume)";
    switch (result.end) {
    case ImagingEnd::complete:
        // --quiet silences only the summary of a copy without gaps; unreadable areas are still
        // reported, and they also turn the exit code into incomplete.
        if (!CliHost::quiet() || result.unreadable > 0)
            std::cerr << "Image complete: " << format_size(result.copied) << " copied, " << format_size(result.unreadable)
                      << " unreadable" << (result.unreadable > 0 ? " (zeros in the image, listed in the map " + report.map_path + ")" : "")
                      << '\n';
        return result.unreadable > 0 ? kExitIncomplete : kExitOk;
    case ImagingEnd::stopped:
        std::cerr << "Imaging stopped: " << format_size(result.copied) << " copied so far; " << kept << '\n';
        return kExitInterrupted;
    case ImagingEnd::target_full:
        std::cerr << "tallowin-cli: the target's disk is full: imaging stopped; " << kept << '\n';
        return kExitIncomplete;
    case ImagingEnd::write_failed:
        std::cerr << "tallowin-cli: the image could not be written (" << std::strerror(result.error)
                  << "): imaging stopped; " << kept << '\n';
        return kExitIncomplete;
    // Leaves out the hint about --resume, since the map that would hold the position could not be
    // written.
    case ImagingEnd::map_failed:
        std::cerr << "tallowin-cli: the map " << report.map_path << " could not be written: imaging stopped\n";
        return kExitIncomplete;
    }
    // Reached only if the end is a value none of the cases name; it then counts as incomplete.
    return kExitIncomplete;
}

}  // namespace

void add_image_command(CLI::App& app, CliOptions& options) {
    // Shared with the callback, which runs after this function has returned: the copy held there
    // keeps the option targets alive through parsing.
    auto arguments = std::make_shared<ImageArguments>();
    CLI::App* image = app.add_subcommand(
        "image",
        "Copy a device or a disk image into a raw image file, gently for a failing disk: large reads first, skipping "
        "ahead past errors, then the skipped areas in smaller pieces, then a few retries of the sectors still unread. "
        "Unreadable sectors are zeros in the image and listed in the map");
    image->add_option("source", arguments->source, "The block device or disk image to copy")->required();
    image->add_option("target", arguments->target, "The raw image file to write (not on the source's disk)")->required();
    image->add_option("--map", arguments->map, "The map of the copied and unreadable ranges (default: TARGET.map)");
    image->add_flag("--resume", arguments->resume, "Continue from the map of an earlier run into the same target");
    // The default in this help text is written by hand and must match the initial value in
    // ImageArguments.
    image->add_option("--retries", arguments->retries, "Passes over the sectors still unread, each read alone (default 2)")
        ->check(CLI::Range(0, 100));
    image->callback([arguments, &options] { options.exit_code = run_image(*arguments); });
}

}  // namespace tallowin
