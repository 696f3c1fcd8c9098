// Containers and split images read, through the platform layer, exactly the
// bytes of the raw image they were made from, and refuse every write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "disk/platform.h"
#include "support/test_files.h"
#include "support/test_volume.h"

namespace tallowin {
namespace {

using testing::fixture_path;

std::vector<std::byte> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that can't be opened yields an empty vector, not an error.
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

struct Case {
    const char* container;
    const char* raw;
    ImageFormat format;
    int64_t offset;  // where the raw image lies inside the container's disk
};

TEST(ImageFile, ContainersReadTheRawBytesAndRefuseWrites) {
    // The raw image normally starts at byte 0 of the container's disk. In the partitioned disk it
    // starts at 1 << 20 = 1048576, which is sector 2048 at 512 bytes a sector.
    const Case cases[] = {
        {"containers/fat12.qcow2", "fat/fat12.img", ImageFormat::qcow, 0},
        {"containers/fat12.vhdx", "fat/fat12.img", ImageFormat::vhdx, 0},
        {"containers/fat12.vmdk", "fat/fat12.img", ImageFormat::vmdk, 0},
        {"containers/fat12.E01", "fat/fat12.img", ImageFormat::ewf, 0},
        {"containers/fat12.split.001", "fat/fat12.img", ImageFormat::split_raw, 0},
        {"containers/ntfs512.split.001", "ntfs/ntfs512.img", ImageFormat::split_raw, 0},
        {"containers/ntfs512.E01", "ntfs/ntfs512.img", ImageFormat::ewf, 0},
        {"containers/mbrdisk.vhdx", "fat/fat12.img", ImageFormat::vhdx, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.container);
        const std::vector<std::byte> raw = file_bytes(fixture_path(c.raw));
        // With an empty raw image the read loop would not run and two empty vectors would compare
        // equal, so the case must stop here.
        ASSERT_FALSE(raw.empty());
        Platform platform;
        // Offset and length cut the raw image out of the container's disk, so offset 0 of the
        // volume is byte 0 of the raw file and the volume ends where that file ends.
        platform.map_drive('c', fixture_path(c.container), c.offset, static_cast<int64_t>(raw.size()));
        EXPECT_EQ(platform.source_format('c'), c.format);
        EXPECT_EQ(platform.source_bytes('c'), static_cast<int64_t>(raw.size()));

        // Read in pieces that straddle the pieces of a split image and the
        // containers' clusters, and past the end.
        auto volume = platform.open_volume('c', false);
        ASSERT_NE(volume, nullptr) << platform.last_error_text();
        std::vector<std::byte> read(raw.size());
        // 100000 is no multiple of 512, so pieces also begin inside a sector: the second starts
        // 160 bytes into sector 195.
        constexpr std::size_t kPiece = 100000;
        for (std::size_t at = 0; at < raw.size(); at += kPiece) {
            // The last piece is cut to what remains; 250000 bytes would be read as 100000, 100000
            // and 50000.
            const std::size_t want = std::min(kPiece, raw.size() - at);
            ASSERT_EQ(volume->read_at(read.data() + at, want, static_cast<int64_t>(at)), static_cast<int64_t>(want));
        }
        EXPECT_TRUE(read == raw);
        std::byte past[16];
        // A read that starts exactly at the end returns 0, which sets the end of the volume apart
        // from the -1 of a failure.
        EXPECT_EQ(volume->read_at(past, sizeof past, static_cast<int64_t>(raw.size())), 0);

        // The bytes offered are the ones the volume already holds at offset 0, so the fixture
        // would keep its content even if the write went through.
        EXPECT_EQ(volume->write_at(raw.data(), 512, 0), -1);
        EXPECT_EQ(platform.last_error(), EROFS);
        // Asking for write access fails at the open itself, so a caller gets no volume and learns
        // the reason before its first write.
        EXPECT_EQ(platform.open_volume('c', true), nullptr);
        EXPECT_EQ(platform.last_error(), EROFS);
        EXPECT_NE(platform.last_error_text().find("opened read-only"), std::string::npos);
    }
}

TEST(ImageFile, DamagedContainersSayWhy) {
    const struct {
        const char* path;
        const char* text;
    } cases[] = {
        {"containers/damaged-short.E01", "not a readable E01 image: its segment files are cut short or damaged"},
        {"containers/damaged-header.vhdx", "not a readable VHDX image: unsupported signature"},
        {"containers/damaged-short.qcow2", "not a readable QCOW2 image: unable to read cluster table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Platform platform;
        platform.map_drive('c', fixture_path(c.path));
        EXPECT_EQ(platform.open_volume('c', false), nullptr);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and the message may go on with further detail.
        EXPECT_EQ(platform.last_error_text().rfind(c.text, 0), 0u) << platform.last_error_text();
        // A container that can't be read has no size, and -1 keeps that apart from an empty
        // source.
        EXPECT_EQ(platform.source_bytes('c'), -1);
    }
}

// A VMDK descriptor names its extents; the library looks for each beside the
// descriptor. A name that holds a folder (or would climb out of it) is
// refused before the library joins it to a path.
TEST(ImageFile, VmdkExtentsAreOnlyFilesBesideTheirDescriptor) {
    const auto raw = file_bytes(fixture_path("fat/fat12.img"));
    testing::RecoveryTarget folder("vmdk-extents");
    // The stream is a temporary that closes at the end of this statement, so the extent is
    // complete on disk before it is copied below.
    std::ofstream(folder.folder / "disk-flat.vmdk", std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    std::filesystem::create_directory(folder.folder / "sub");
    // The copy makes the name with a folder point at a real, valid extent. Its refusal therefore
    // comes from the form of the name and not from a file that can't be found.
    std::filesystem::copy_file(folder.folder / "disk-flat.vmdk", folder.folder / "sub" / "disk-flat.vmdk");
    // The path through ".." and the absolute path both lead back to the very file that the first
    // case opens, so only the way it is named differs.
    const struct {
        std::string extent;
        bool opens;
    } cases[] = {
        {"disk-flat.vmdk", true},
        {"sub/disk-flat.vmdk", false},
        {"../" + folder.folder.filename().string() + "/disk-flat.vmdk", false},
        {(folder.folder / "disk-flat.vmdk").string(), false},
        {"sub\\disk-flat.vmdk", false},
        {"..", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extent);
        const auto descriptor = folder.folder / "disk.vmdk";
        // Opening the file again truncates it, so each turn replaces the descriptor of the last
        // one. The extent's length is given in sectors of 512 bytes, and the 0 after its name is
        // the offset where the data starts. The temporary stream closes before the platform opens
        // the file.
        std::ofstream(descriptor) << "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
                                     "createType=\"monolithicFlat\"\n\n# Extent description\nRW "
                                  << raw.size() / 512 << " FLAT \"" << c.extent
                                  << "\" 0\n\n# The Disk Data Base\n#DDB\nddb.virtualHWVersion = \"4\"\n";
        Platform platform;
        platform.map_drive('c', descriptor.string());
        const auto volume = platform.open_volume('c', false);
        if (c.opens) {
            ASSERT_NE(volume, nullptr) << platform.last_error_text();
            std::vector<std::byte> bytes(raw.size());
            EXPECT_EQ(volume->read_at(bytes.data(), bytes.size(), 0), static_cast<int64_t>(raw.size()));
            EXPECT_EQ(bytes, raw);
        } else {
            EXPECT_EQ(volume, nullptr);
            // The five refused names share one message, compared in full, so a failure for another
            // reason, such as an extent that was not found, would not pass.
            EXPECT_EQ(platform.last_error_text(),
                      "not a readable VMDK image: its descriptor names an extent that is not a file beside it");
        }
    }
}

}  // namespace
}  // namespace tallowin
