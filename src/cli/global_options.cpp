/*
 * Registers the options that hold for every subcommand and hands the chosen language to a Session.
 * Parsing stores the language base and the byte offset in the caller's CliOptions, while --quiet
 * goes to a static setting of CliHost. The option callbacks keep a reference to that CliOptions,
 * so it must outlive the parse.
 */
#include "cli/global_options.h"

#include <charconv>

#include "cli/cli_host.h"
#include "lang/language_table.h"
#include "lang/version_info.h"

namespace tallowin {
namespace {

// A base number ("30000") or a language code in any letter case ("de").
std::optional<LanguageInfo> language_named(const std::string& argument) {
    // The number must fill the whole argument: "30000" is looked up as a base, while "30000x" or a
    // number too large for int32_t is tried as a language code.
    int32_t base = 0;
    const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), base);
    if (!argument.empty() && error == std::errc{} && end == argument.data() + argument.size())
        return find_language(base);
    return find_language(std::string_view(argument));
}

std::string language_help() {
    std::string help = "Language of the log and the listing, by code or base:";
    for (const auto& language : language_column()) help += " " + language.code + "=" + std::to_string(language.base);
    return help;
}

// "Tallowin 0.1.0.0", from the version block compiled into the program.
std::string version_line() {
    try {
        TVersionInfo version;
        return version.GetValue("ProductName") + " " + version.GetValue("FileVersion");
    } catch (const VersionInfoError& error) {
        // Thrown as a CLI11 error so that it leaves through the parser's own error path, carrying
        // the exit code.
        throw CLI::RuntimeError(std::string("tallowin-cli: version block: ") + error.what(), kExitIncomplete);
    }
}

}  // namespace

void add_global_options(CLI::App& app, CliOptions& options) {
    app.fallthrough();  // "scan --lang de IMAGE" reaches the option here
    app.set_version_flag("--version", version_line, "Print the product name and version, then exit");
    // CLI11 runs the check before the callback, so the callback can dereference the lookup without
    // testing it again.
    app.add_option_function<std::string>(
           "--lang", [&options](const std::string& argument) { options.language_base = language_named(argument)->base; },
           language_help())
        ->type_name("LANG")
        ->check(CLI::Validator(
            [](std::string& argument) { return language_named(argument) ? std::string{} : "unknown language " + argument; },
            ""));
    app.add_flag_callback("--quiet,-q", [] { CliHost::set_quiet(true); },
                          "Print errors only: no log lines, no progress, no summary (for scripts)");
    // An explicit 0 still fills the optional, which differs from leaving the option out.
    app.add_option_function<int64_t>(
           "--offset", [&options](const int64_t& bytes) { options.offset = bytes; },
           "Read the volume at this byte offset of each source (for a disk whose partition table is gone)")
        ->type_name("BYTES")
        ->check(CLI::NonNegativeNumber);
}

void apply_global_options(Session& session, const CliOptions& options) { session.LanguageBase = options.language_base; }

}  // namespace tallowin
