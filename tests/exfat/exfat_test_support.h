/*
 * Puts a composed image into a session as its one drive and scans it during construction, so a
 * test can go straight to the outcome in ok and to the findings in the session.
 */
#pragma once
// A composed exFAT volume scanned under drive C, and its findings.
#include <gtest/gtest.h>

#include "core/services.h"
#include "exfat/exfat_scan.h"
#include "exfat_image_builder.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {

struct ExfatScanned {
    RecordingHost host;
    // Holds on to host, which therefore has to be declared first.
    Session session{host};
    bool ok = false;

    explicit ExfatScanned(const ExfatImageBuilder& builder) : ExfatScanned(builder.image()) {}
    explicit ExfatScanned(Image image) {
        add_memory_drive(session, 'c', std::move(image));
        session.CurrentDrive = 0;
        ok = scan_exfat(session);
    }
    std::vector<FileInfo> files() const {
        // FoundFiles may be longer than FoundCount, so just the counted part is copied.
        return {session.FoundFiles.begin(), session.FoundFiles.begin() + session.FoundCount};
    }
    // Compares the name without its folder and returns the first match, or null when there is
    // none.
    const FileInfo* find(const std::string& name) const {
        for (int32_t i = 0; i < session.FoundCount; ++i)
            if (session.FoundFiles[static_cast<std::size_t>(i)].name.str() == name)
                return &session.FoundFiles[static_cast<std::size_t>(i)];
        return nullptr;
    }
};

}  // namespace tallowin::testing
