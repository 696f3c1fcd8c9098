#pragma once
// Results of a scan over the real-tool FAT images, for the undelete and wipe
// commands' tests.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "clicking_host.h"
#include "commands/scan_command.h"
#include "support/test_volume.h"

namespace tallowin::testing {

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_COLLATE, "C"); }

    // Scans copies of the images held in memory, so that wipes change only them.
    void scan_images(std::initializer_list<std::pair<char, const char*>> drives) {
        for (const auto& [letter, image] : drives)
            add_memory_drive(session, letter, load_image(fixture_path(std::string("fat/") + image)));
        run_scan_command(workspace);
        host.events.clear();
        host.lines.clear();
        host.progress.clear();
        host.progress_max.clear();
    }

    // Checks a finding as the file list does.
    FileInfo& check(const std::string& name, char letter) {
        for (int32_t i = 0; i < session.FoundCount; ++i) {
            FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
            if (file.name.str() == name && file.letter == letter) {
                file.checked = true;
                session.SelectedBytes += file.size;
                return file;
            }
        }
        throw std::runtime_error("no finding " + name);
    }

    ClickingHost host;
    Session session{host};
    Workspace workspace{session};
};

}  // namespace tallowin::testing
