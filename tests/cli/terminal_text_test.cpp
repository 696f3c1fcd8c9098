// Names from a volume on their way to a terminal: control characters are
// written out, everything else passes unchanged; the host's log does the
// same when it writes to a terminal, and counts the error lines.
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cli_host.h"
#include "cli/terminal_text.h"

namespace tallowin {
namespace {

TEST(EscapeControls, WritesOutControlsAndKeepsTheRest) {
    struct Case {
        std::string text;
        std::string shown;
    } const cases[] = {
        {"Report 2007.doc", "Report 2007.doc"},
        {"a\x1b[31mred\x1b[0m", "a\\x1b[31mred\\x1b[0m"},
        {"bell\a", "bell\\x07"},
        {"tab\tnew\nline\r", "tab\\x09new\\x0aline\\x0d"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b" "2J\xc2\x85", "\\u009b2J\\u0085"},
        {"\xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9 \xd1\x84 \xe4\xb8\xad \xc2\xa0", "\xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9 \xd1\x84 \xe4\xb8\xad \xc2\xa0"},
        {"broken\xc2", "broken\xc2"},
        {"C:\\Docs\\", "C:\\Docs\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_controls(c.text), c.shown) << c.shown;
}

TEST(CliHostLog, EscapesNamesOnATerminalAndCountsErrors) {
    std::istringstream no_answers;
    CliHost host(no_answers);
    host.set_escape_controls(true);
    ::testing::internal::CaptureStderr();
    host.out_text(" Undeleted successfully: out/Re\x1b]0;owned\a.doc", MessageKind::custom, false);
    host.out_text("Cannot load MFT", MessageKind::error, true);
    host.set_escape_controls(false);
    host.out_text("raw\x1b", MessageKind::information, false);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, " Undeleted successfully: out/Re\\x1b]0;owned\\x07.doc\nCannot load MFT\nraw\x1b\n");
    EXPECT_EQ(host.error_lines(), 1);
}

}  // namespace
}  // namespace tallowin
