// A scan of a source that fails reads, as a dying disk does, says so once
// per drive with the count of failed reads, as an error line, and advises
// imaging the disk first; a healthy source's scan says nothing of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/scan_command.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

int64_t lines_with(const RecordingHost& host, const std::string& part) {
    const auto texts = host.texts();
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST(ScanReadErrors, AFailingSourceIsNamedOnceWithItsCountAndAHealthyOneNot) {
    const std::string kAdvice = "reads of this drive failed: the disk may be failing. Make an image of it first";
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing" : "healthy");
        RecordingHost host;
        Session session(host);
        const Image image = load_image(fixture_path("fat/fat16.img"));
        add_memory_drive(session, 'c', image);
        // Bad sectors every 32 KiB past the boot sector: in the FATs, the root
        // folder and the data area alike.
        if (failing)
            for (int64_t at = 16 * 1024; at < static_cast<int64_t>(image->size()); at += 32 * 1024)
                session.platform.add_unreadable_range('c', at, 4096);
        run_scan_command(session);
        const int64_t failed = session.platform.read_errors('c');
        EXPECT_EQ(failed > 0, failing);
        EXPECT_EQ(lines_with(host, kAdvice), failing ? 1 : 0);
        if (failing) {
            EXPECT_EQ(lines_with(host, " " + std::to_string(failed) + " " + kAdvice), 1);
            const auto line = std::find_if(host.lines.begin(), host.lines.end(),
                                           [&](const auto& l) { return l.text.find(kAdvice) != std::string::npos; });
            ASSERT_NE(line, host.lines.end());
            EXPECT_EQ(line->kind, MessageKind::error);
        }
    }
}

}  // namespace
}  // namespace tallowin::testing
