// The command line's wipe question, answered on a stand-in for standard
// input: the local word for yes in the chosen language wipes, anything else
// leaves the volume as it was and says so.
#include <clocale>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/cli_host.h"
#include "commands/scan_command.h"
#include "commands/wipe_command.h"
#include "lang/language_table.h"
#include "support/test_volume.h"

namespace tallowin {
namespace {

struct WipeAnswer {
    const char* language;
    const char* typed;
    bool wipes;
};

void PrintTo(const WipeAnswer& answer, std::ostream* out) { *out << answer.language << " \"" << answer.typed << '"'; }

class CliWipeAnswer : public ::testing::TestWithParam<WipeAnswer> {};

TEST_P(CliWipeAnswer, WipesOnlyOnTheWordTheQuestionNames) {
    std::setlocale(LC_COLLATE, "C");
    const WipeAnswer& param = GetParam();
    std::istringstream typed(std::string(param.typed) + "\n");
    CliHost host(typed);
    Session session(host);
    const auto language = find_language(param.language);
    ASSERT_TRUE(language);
    session.LanguageBase = language->base;
    Workspace workspace(session);
    testing::add_memory_drive(session, 'c', testing::load_image(testing::fixture_path("fat/fat12.img")));
    run_scan_command(workspace);
    ASSERT_GT(session.FoundCount, 0);
    session.findings().front().checked = true;

    ::testing::internal::CaptureStderr();
    run_wipe_command(workspace);
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(session.RemovedCount, param.wipes ? 1 : 0) << log;
    if (!param.wipes) {
        // One line after the question says why nothing happened.
        EXPECT_NE(log.find("Not confirmed: only "), std::string::npos) << log;
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, CliWipeAnswer,
                         ::testing::Values(WipeAnswer{"de", "ja", true}, WipeAnswer{"de", "nein", false},
                                           WipeAnswer{"de", "yes", true}, WipeAnswer{"ru", "да", true},
                                           WipeAnswer{"el", "Ναι", true}, WipeAnswer{"ja", "はい", true},
                                           WipeAnswer{"fr", "oui", true}, WipeAnswer{"ar", "نعم", true},
                                           WipeAnswer{"en", "y", false}, WipeAnswer{"ru", "нет", false}));

}  // namespace
}  // namespace tallowin
