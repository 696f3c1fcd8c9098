#pragma once
// The process-wide arrays and values that the commands and engines share,
// kept in one object so that every front end (and every test) has its own.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/platform.h"
#include "core/batch_states.h"
#include "core/host.h"
#include "core/records.h"

namespace tallowin {

inline constexpr int32_t kFoundFilesGrowth = 5000;
inline constexpr int32_t kFolderGrowth = 1000;

struct Session {
    explicit Session(Host& host_) : host(host_) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Host& host;
    Platform platform;

    std::vector<DriveInfo> DriveList;
    int32_t CurrentDrive = 0;
    std::vector<FileInfo> FoundFiles;  // storage grows in blocks; FoundCount records are used
    int32_t FoundCount = 0;
    int32_t RemovedCount = 0;
    std::vector<int32_t> ViewOrder;
    bool StopRequested = false;
    int64_t SelectedBytes = 0;
    int32_t LastClickedRow = -1;
    std::vector<int32_t> BatchList;  // indices into FoundFiles of the run in progress
    int64_t BatchTotal = 0;
    int64_t BatchDone = 0;
    uint16_t BufferSectors = 64;
    uint16_t SmallBufferSectors = 2;
    int32_t LanguageBase = 10000;

    // Engine state kept for the length of one run of recoveries.
    BatchStates batch_states;

    // The undelete's target folder, as the window's folder field holds it.
    std::string target_folder;
    // Recovered files take the finding's modification time (as their access
    // time too); off, they keep the time of recovery.
    bool restore_times = true;

    // The deep scan: after a drive's normal scan, one sequential pass over
    // the whole volume for what its current structures no longer describe
    // (an earlier volume's records and folders, and content by its
    // signature). `carve_types` names the carver's types by their
    // extensions ("jpg", "png", ...); empty means every type it knows.
    struct DeepScanOptions {
        bool enabled = false;
        bool carve = true;
        std::vector<std::string> carve_types;
    };
    DeepScanOptions deep_scan;

    // The findings in use: FoundFiles grows in blocks, and only its first
    // FoundCount records are findings.
    std::span<FileInfo> findings() { return {FoundFiles.data(), used_findings()}; }
    std::span<const FileInfo> findings() const { return {FoundFiles.data(), used_findings()}; }

    DriveInfo& current_drive() { return DriveList.at(static_cast<std::size_t>(CurrentDrive)); }

    // SelectedBytes follows every check and uncheck of a finding. The sizes
    // are what the volumes claim (a damaged one may claim nearly 2^63), so
    // the tally is kept modulo 2^64 rather than overflowing: an uncheck still
    // undoes its check exactly.
    void count_checked(int64_t size, bool checked) {
        const auto change = static_cast<uint64_t>(size);
        const auto total = static_cast<uint64_t>(SelectedBytes);
        SelectedBytes = static_cast<int64_t>(checked ? total + change : total - change);
    }

    // Lets the host handle pending input; a stop request from it sets StopRequested.
    void pump() {
        if (host.pump_events()) StopRequested = true;
    }

private:
    std::size_t used_findings() const {
        return std::min(static_cast<std::size_t>(std::max(FoundCount, 0)), FoundFiles.size());
    }
};

}  // namespace tallowin
