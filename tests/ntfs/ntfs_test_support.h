#pragma once
// Helpers shared by the NTFS tests: a composed image under a drive letter,
// scanned or opened through the record layer.
#include <memory>
#include <string>
#include <vector>

#include "ntfs/ntfs_volume.h"
#include "ntfs_image_builder.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {

// FILETIME of 2021-03-04 05:06:07 UTC and of 2022-01-02 03:04:05 UTC.
inline constexpr int64_t kCreated = 132593079670000000;
inline constexpr int64_t kChanged = 132855662450000000;

// One session with one drive C holding an image.
struct NtfsDrive {
    explicit NtfsDrive(const ByteVector& image) {
        add_memory_drive(session, 'c', std::make_shared<ByteVector>(image));
        host.lines.clear();
    }
    RecordingHost host;
    Session session{host};

    // Scans drive C with the scan command's dispatch; the findings.
    std::vector<FileInfo> scan();
    std::vector<FolderInfo> folders() const;
};

// A volume opened on drive C with its MFT loaded.
struct OpenVolume {
    explicit OpenVolume(const ByteVector& image) : drive(image), volume(drive.session) {
        opened = volume.open_ntfs_volume('c');
        loaded = opened && volume.load_mft();
    }
    NtfsDrive drive;
    NtfsVolume volume;
    bool opened = false;
    bool loaded = false;

    // Record n, fixed up, or empty when absent.
    ByteVector record(int32_t number, RecordLocation* where = nullptr);
};

ByteVector bytes_of(std::string_view text);

}  // namespace tallowin::testing
