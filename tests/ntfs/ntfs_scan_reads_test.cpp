// How the NTFS scan reads its volume: the MFT in one pass of large requests,
// the folders its paths need taken from that pass, not read again one by one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ntfs_image_builder.h"
#include "ntfs_test_support.h"

namespace tallowin::testing {
namespace {

std::u16string folder_name(int i) {
    const std::string text = "D" + std::to_string(i);
    return {text.begin(), text.end()};
}

TEST(NtfsScanReads, FolderRecordsComeFromThePassNotFromARequestEach) {
    // 300 deleted files, each in a folder of its own whose record lies after
    // the file's in the MFT; every other folder is deleted too.
    constexpr int kFolders = 300;
    NtfsImageBuilder builder(NtfsGeometry{.clusters = 1024, .mft_records = 768, .mft_fragments = {}, .bitmap_lcn = 0});
    for (int i = 0; i < kFolders; ++i) {
        RecordPlan& folder = builder.record(400 + i);
        folder.directory().times(0, 0).file_name(5, folder_name(i));
        if (i % 2 == 0) folder.in_use();
        builder.record(30 + i).times(0, 0).file_name(static_cast<uint64_t>(400 + i), u"f.txt").resident_data(
            bytes_of("content"));
    }
    NtfsDrive drive(builder.build());
    int64_t requests = 0;
    drive.session.platform.set_read_observer([&](char, int64_t, std::size_t) { ++requests; });
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), static_cast<std::size_t>(kFolders));
    for (const FileInfo& file : found)
        EXPECT_EQ(file.path.str(), "C:\\D" + std::to_string(file.entry_id - 30) + "\\") << file.entry_id;
    // The boot sector for each reader, the MFT's and the volume's bitmaps,
    // and the MFT in windows of up to 2 MiB: no request per folder.
    EXPECT_LE(requests, 20);
}

}  // namespace
}  // namespace tallowin::testing
