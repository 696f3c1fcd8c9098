// Damaged volumes: random bytes of a real volume's MFT and of a boot sector
// are changed, and the probe and the scan must still end, without reading
// out of bounds (the sanitizer build checks that), with findings that keep
// the records' rules.
#include <random>

#include <gtest/gtest.h>

#include "ntfs_test_support.h"

namespace tallowin {
namespace {

using namespace testing;

void expect_sound_findings(const std::vector<FileInfo>& found, int trial) {
    for (const FileInfo& file : found) {
        EXPECT_TRUE((file.status >= 0 && file.status <= 100) || file.status == -1 || file.status == -3) << trial;
        EXPECT_GE(file.size, 0) << trial;
        EXPECT_TRUE(file.path.str() == "Error" || file.path.str().starts_with("C:\\")) << trial;
        EXPECT_FALSE(file.name.empty()) << trial;
    }
}

TEST(DamagedVolume, ScanOfARealMftWithChangedBytesEnds) {
    NtfsDrive drive(read_file(fixture_path("ntfs/ntfs4k.img")));
    ByteVector& image = *drive.session.platform.source('c')->memory;
    // ntfs4k.img: the MFT's 112 records at LCN 4, its bitmap at LCN 2.
    constexpr std::size_t kMftStart = 4 * 4096;
    constexpr std::size_t kMftBytes = 112 * 1024;
    std::mt19937_64 random(11);
    for (int trial = 0; trial < 150; ++trial) {
        std::vector<std::pair<std::size_t, std::byte>> saved;
        const int changes = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < changes; ++i) {
            // Mostly record 0 and the records of the files, sometimes the MFT bitmap.
            const std::size_t at = random() % 4 == 0 ? 2 * 4096 + random() % 16 : kMftStart + random() % kMftBytes;
            saved.emplace_back(at, image[at]);
            image[at] = static_cast<std::byte>(random());
        }
        expect_sound_findings(drive.scan(), trial);
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) image[it->first] = it->second;
    }
}

TEST(DamagedVolume, ScanWithChangedGeometryEnds) {
    NtfsImageBuilder builder;
    builder.record(20).times(kCreated, kChanged).file_name(5, u"kept.bin").add(builder.non_resident_data({{100, 4}}, 16000));
    builder.record(21).times(kCreated, kChanged).file_name(5, u"note.txt").resident_data(bytes_of("note"));
    const ByteVector original = builder.build();
    std::mt19937_64 random(12);
    const std::size_t fields[] = {0x0B, 0x0C, 0x0D, 0x28, 0x29, 0x2E, 0x2F, 0x30, 0x31, 0x37, 0x40};
    for (int trial = 0; trial < 150; ++trial) {
        ByteVector image = original;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < changes; ++i) image[fields[random() % std::size(fields)]] = static_cast<std::byte>(random());
        NtfsDrive drive(image);
        expect_sound_findings(drive.scan(), trial);
    }
}

}  // namespace
}  // namespace tallowin
