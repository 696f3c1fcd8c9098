// Names from a volume on their way to a terminal: control characters are
// written out, everything else passes unchanged; the host's log does the
// same when it writes to a terminal, and counts the error lines.
#include <chrono>
#include <vector>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cli_host.h"
#include "cli/terminal_text.h"

namespace tallowin {
namespace {

TEST(EscapeControls, WritesOutControlsAndKeepsTheRest) {
    // The nul case passes its length, 7, because the text would otherwise end at the zero byte.
    // Some literals are split because a hex escape takes in every hex digit that follows it.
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
    // The first line has its escape and bell written out, while the last, logged after escaping
    // was switched off, keeps its raw byte.
    EXPECT_EQ(log, " Undeleted successfully: out/Re\\x1b]0;owned\\x07.doc\nCannot load MFT\nraw\x1b\n");
    EXPECT_EQ(host.error_lines(), 1);
}

// Wide characters take two columns, combining marks and zero-width spaces none. Two ideographs and
// ".txt" make 2 * 2 + 4 = 8. In the jamo syllable only the leading consonant counts, as two, and
// the stray byte after "broken" counts as one.
TEST(TerminalText, MeasuresAndCutsByColumnsNotCodePoints) {
    struct Case {
        std::string text;
        std::size_t width;
    };
    const std::vector<Case> widths = {
        {"Report 2007.doc", 15},
        {"\xe4\xb8\xad\xe6\x96\x87.txt", 8},            // two wide characters
        {"Re\xcc\x81sume\xcc\x81", 6},                   // e and a combining acute, twice
        {"\xed\x95\x9c\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", 4},  // a syllable, then one of jamo
        {"\xef\xbc\xa1\xef\xbc\xa2", 4},                // full-width letters
        {"\xf0\x9f\x98\x80", 2},                          // an emoji
        {"zero\xe2\x80\x8bwidth", 9},                      // a zero-width space
        {"broken\xc2", 7},
        {"", 0},
    };
    for (const auto& c : widths) EXPECT_EQ(display_width(c.text), c.width) << c.text;

    struct Cut {
        std::string text;
        std::size_t width;
        std::string shown;
    };
    // The ellipsis takes one column of the limit: in 8 columns, "Report " fills 7 and the ellipsis
    // the last. A limit of 0 leaves no room even for that, so the result is empty.
    const std::vector<Cut> cuts = {
        {"Report 2007.doc", 15, "Report 2007.doc"},
        {"Report 2007.doc", 8, "Report \xe2\x80\xa6"},
        {"\xe4\xb8\xad\xe6\x96\x87\xe6\x96\x87.txt", 5, "\xe4\xb8\xad\xe6\x96\x87\xe2\x80\xa6"},
        {"\xe4\xb8\xad\xe6\x96\x87\xe6\x96\x87.txt", 4, "\xe4\xb8\xad\xe2\x80\xa6"},  // no half a character
        {"Re\xcc\x81sume\xcc\x81 long", 4, "Re\xcc\x81s\xe2\x80\xa6"},  // the accent stays with its letter
        {"abc", 0, ""},
    };
    for (const auto& c : cuts) {
        const std::string shown = fit_width(c.text, c.width);
        EXPECT_EQ(shown, c.shown) << c.text << " in " << c.width;
        // The result may be narrower than the limit: with 4 columns, a second ideograph would
        // leave no room for the ellipsis, so only 3 are used.
        EXPECT_LE(display_width(shown), c.width) << c.text;
    }
}

TEST(CliHostProgress, ShowsTheFilesDoneAndAnEstimateOnlyOnLongRuns) {
    std::istringstream no_answers;
    CliHost host(no_answers);
    host.set_progress_max(100);
    host.set_file_counter("Files: 12");
    host.set_progress(25);
    // progress_line() takes the current time as an argument, so the test can move the clock
    // forward without sleeping.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.progress_line(start), "[ 25%] Files: 12");
    // A quarter done in 30 seconds leaves three quarters, 3 * 30 = 90 seconds, shown as 1:30. With
    // hardly any time elapsed, the line above carries no estimate.
    EXPECT_EQ(host.progress_line(start + std::chrono::seconds(30)), "[ 25%] Files: 12, about 1:30 left");
    // A recovery counts its files, not the findings.
    host.set_progress_max(100);
    // From here the batch count takes the place of the "Files: 12" text set earlier.
    host.set_batch_files(5, 10);
    host.set_progress(50);
    EXPECT_EQ(host.progress_line(std::chrono::steady_clock::now()), "[ 50%] 5/10 files");
    // Five files in 10 seconds give 0.5 files/s, and the half still to do needs another 10
    // seconds.
    EXPECT_EQ(host.progress_line(std::chrono::steady_clock::now() + std::chrono::seconds(10)),
              "[ 50%] 5/10 files, 0.5 files/s, about 0:10 left");
}

TEST(CliHostLog, QuietLeavesOnlyErrors) {
    std::istringstream no_answers;
    CliHost host(no_answers);
    // The quiet setting is static and outlives this host, so it must be switched off again below
    // or later tests in the same process would lose their log lines.
    CliHost::set_quiet(true);
    ::testing::internal::CaptureStderr();
    host.out_text(" Scan C:\\ ...", MessageKind::information, false);
    host.out_text(" Undeleted successfully: out/a.txt", MessageKind::custom, false);
    host.out_text("Cannot load MFT", MessageKind::error, true);
    const std::string log = ::testing::internal::GetCapturedStderr();
    CliHost::set_quiet(false);
    EXPECT_EQ(log, "Cannot load MFT\n");
}

}  // namespace
}  // namespace tallowin
