// The administrator dumps read the raw bytes of the fixture images: every
// deleted file's MFT record as it lies on disk, and each volume's first
// sector; nothing for what has no MFT record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/admin_dumps.h"
#include "commands/scan_command.h"
#include "disk/le.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

// Holds what the test needs to find a record in the image by itself: cluster_size * mft_lcn is the
// byte offset of the MFT. That gives 4096 * 4 = 16384 for ntfs4k.img and 65536 * 2 = 131072 for
// ntfs64k.img.
struct NtfsImage {
    std::string file;
    int64_t cluster_size;
    int64_t mft_lcn;
};

// The MFT of every fixture lies in one run and holds 1024-byte records.
const std::vector<NtfsImage> kImages = {
    {"ntfs4k.img", 4096, 4}, {"ntfs512.img", 512, 32}, {"ntfs64k.img", 65536, 2}, {"ntfs256.img", 256, 64}};
constexpr int64_t kRecordBytes = 1024;

// Copies length bytes from offset. The range must lie inside the image, as the iterators are not
// checked.
std::vector<std::byte> slice_of(const std::vector<std::byte>& image, int64_t offset, int64_t length) {
    return {image.begin() + offset, image.begin() + offset + length};
}

TEST(AdminDumps, MftRecordsAreTheRawRecordsOfTheirOwnVolume) {
    // All four volumes scanned in one session, so the volume opened last has
    // another geometry than most findings.
    RecordingHost host;
    Session session(host);
    std::vector<std::vector<std::byte>> images;
    char letter = 'c';
    // Drives and image bytes are added in the order of kImages, because drive_index is used below
    // as an index into both kImages and images.
    for (const NtfsImage& image : kImages) {
        add_file_drive(session, letter++, fixture_path("ntfs/" + image.file));
        images.push_back(read_file(fixture_path("ntfs/" + image.file)));
    }
    run_scan_command(session);
    ASSERT_GT(session.FoundCount, 0);

    // Counts dumps per volume, so a volume without findings fails at the end instead of passing
    // unnoticed.
    std::vector<int> dumped(kImages.size(), 0);
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        const auto drive = static_cast<std::size_t>(file.drive_index);
        SCOPED_TRACE(kImages[drive].file + " record " + std::to_string(file.entry_id));
        const DumpBlock block = dump_mft_record(session, file);
        ASSERT_TRUE(block.read()) << block.why;
        ASSERT_EQ(block.bytes.size(), 1024u);
        // Record 40 of ntfs4k.img, for example, starts at 4 * 4096 + 40 * 1024 = 57344. Another
        // volume's geometry would give another offset and so other bytes.
        const int64_t at = kImages[drive].mft_lcn * kImages[drive].cluster_size + file.entry_id * kRecordBytes;
        EXPECT_EQ(block.bytes, slice_of(images[drive], at, kRecordBytes));
        // Before fix-ups: each 512-byte block still ends in the update sequence number.
        const Bytes record(block.bytes.data(), block.bytes.size());
        // The word at 0x04 is the offset of the update sequence array, whose first word is the
        // sequence number. Applying the fix-ups would replace the words at 510 and 1022 with the
        // saved ones from that array.
        const uint16_t usn = u16le(record, u16le(record, 0x04));
        EXPECT_EQ(u16le(record, 510), usn);
        EXPECT_EQ(u16le(record, 1022), usn);
        ++dumped[drive];
    }
    for (std::size_t drive = 0; drive < kImages.size(); ++drive) EXPECT_GT(dumped[drive], 0) << kImages[drive].file;
}

TEST(AdminDumps, NothingIsReadWithoutAnMftRecord) {
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', fixture_path("fat/fat12.img"));
    add_file_drive(session, 'd', fixture_path("ntfs/ntfs4k.img"));
    run_scan_command(session);
    // Both pointers end on the last finding of their kind and point into session.FoundFiles, so
    // the list must not change while they are in use.
    const FileInfo* fat = nullptr;
    const FileInfo* ntfs = nullptr;
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
        (file.file_system == FileSystem::ntfs ? ntfs : fat) = &file;
    }
    ASSERT_TRUE(fat && ntfs);

    const DumpBlock from_fat = dump_mft_record(session, *fat);
    EXPECT_FALSE(from_fat.read());
    EXPECT_NE(from_fat.why.find("not on NTFS"), std::string::npos) << from_fat.why;

    // Only the cluster of the record changes in this copy; everything else still describes a real
    // NTFS finding, so the refusal comes from that field.
    FileInfo unplaced = *ntfs;
    unplaced.entry_cluster = 0;
    const DumpBlock from_unplaced = dump_mft_record(session, unplaced);
    EXPECT_FALSE(from_unplaced.read());
    EXPECT_FALSE(from_unplaced.why.empty());

    // Starts again from the intact finding, so that the letter is the only difference from one
    // that can be dumped.
    FileInfo unopened = *ntfs;
    unopened.letter = 'q';  // no drive under this letter
    const DumpBlock from_unopened = dump_mft_record(session, unopened);
    EXPECT_FALSE(from_unopened.read());
    EXPECT_NE(from_unopened.why.find("cannot be read"), std::string::npos) << from_unopened.why;
}

TEST(AdminDumps, FirstSectorIsTheVolumesFirst512Bytes) {
    RecordingHost host;
    Session session(host);
    const std::vector<std::string> files = {"fat/fat12.img", "fat/fat32.img", "ntfs/ntfs4k.img", "ntfs/ntfs256.img"};
    char letter = 'c';
    for (const std::string& file : files) add_file_drive(session, letter++, fixture_path(file));
    // Back to the first letter, so that each file meets the drive it was added as.
    letter = 'c';
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const DumpBlock block = dump_first_sector(session, letter++);
        ASSERT_TRUE(block.read()) << block.why;
        // The length is 512 bytes whatever the cluster size; on ntfs256.img that spans two
        // clusters.
        EXPECT_EQ(block.bytes, slice_of(read_file(fixture_path(file)), 0, 512));
    }
    const DumpBlock missing = dump_first_sector(session, 'q');
    EXPECT_FALSE(missing.read());
    EXPECT_FALSE(missing.why.empty());
}

}  // namespace
}  // namespace tallowin::testing
