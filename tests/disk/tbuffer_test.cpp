// Volume access: the window, its range checks, the boot-sector size rules,
// and the NT and emulated 9x paths.
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include <unistd.h>

#include <gtest/gtest.h>

#include "disk/le.h"
#include "disk/tbuffer.h"
#include "support/recording_host.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

// An image whose boot sector gives `total_sectors` (the 64-bit field at
// 0x28) and `spc` sectors per cluster; every other byte is its offset's low byte.
Image volume_image(std::size_t bytes, int64_t total_sectors, uint8_t spc) {
    Image image = make_image(bytes);
    // A sector is 512 bytes, twice the pattern's period of 256, so every sector past the boot
    // sector holds the same bytes. The pattern shows the position inside a sector but not which
    // sector was read; tests that need this check first_sector or change a byte.
    for (std::size_t i = 0; i < bytes; ++i) (*image)[i] = std::byte(i & 0xFF);
    // As on NTFS: the FAT size fields are 0, the size is at 0x28.
    write_le<uint16_t>(*image, volume_boot::kTotalSectors16, 0);
    write_le<uint32_t>(*image, volume_boot::kTotalSectors32, 0);
    write_le<uint64_t>(*image, volume_boot::kTotalSectors64, static_cast<uint64_t>(total_sectors));
    write_le<uint8_t>(*image, volume_boot::kSectorsPerCluster, spc);
    // The pattern would leave an arbitrary media byte here. 0xF8 keeps the volume off the floppy
    // geometry path, which the floppy test turns on by writing 0xF0 over it.
    write_le<uint8_t>(*image, volume_boot::kMediaDescriptor, 0xF8);
    return image;
}

// The image is shared with the platform, so a write through `*f.image` changes the mapped volume
// under a living buffer. A buffer goes back to the platform for its later reads and writes, so the
// fixture must outlive it.
struct Fixture {
    RecordingHost host;
    Platform platform;
    Image image;
    explicit Fixture(Image img) : image(std::move(img)) { platform.map_memory('c', image); }
    // Each call builds a new TBuffer, whose constructor reads the boot sector. Changes to the
    // platform id or the device must therefore come before the call if error_state is to show
    // them.
    TBuffer buffer(uint16_t sectors = 64) { return TBuffer(platform, host, "c", sectors); }
};

TEST(TBuffer, FirstReadFillsAndCopiesAcrossASectorBoundary) {
    Fixture f(volume_image(64 * 1024, 128, 1));
    TBuffer buffer = f.buffer();
    ASSERT_EQ(buffer.error_state, TBuffer::kReady);
    std::array<std::byte, 4> out{};
    // Bytes 510 and 511 end sector 0, and 512 and 513 begin sector 1. The window starts at the
    // sector of the request's first byte, 510 / 512 = 0.
    EXPECT_EQ(buffer.read_bytes(4, out.data(), 510), 4);
    EXPECT_EQ(buffer.first_sector, 0);
    EXPECT_EQ(out[0], std::byte{0xFE});  // byte 510 of the image
    EXPECT_EQ(out[3], std::byte{0x01});  // byte 513
}

TEST(TBuffer, ServesHitsFromTheWindowAndRefillsAtItsLastByte) {
    Fixture f(volume_image(64 * 1024, 128, 1));
    TBuffer buffer = f.buffer(2);  // a 1 KiB window
    std::array<std::byte, 4> out{};
    buffer.read_bytes(4, out.data(), 0);
    (*f.image)[600] = std::byte{0xAA};  // changed on the volume after the fill
    buffer.read_bytes(1, out.data(), 600);
    EXPECT_NE(out[0], std::byte{0xAA}) << "a hit is served from memory";
    // A request ending on the window's last byte is served by a fresh fill
    // that starts at the request's own sector.
    buffer.read_bytes(4, out.data(), 1020);
    // 1020 / 512 = 1, so the window now covers bytes 512 to 1535. Byte 600 is in it again, this
    // time from the new fill, and shows the changed value.
    EXPECT_EQ(buffer.first_sector, 1);
    buffer.read_bytes(1, out.data(), 600);
    EXPECT_EQ(out[0], std::byte{0xAA});
}

TEST(TBuffer, RangeChecksNameTheOffendingValues) {
    // 512 clusters of 8 sectors: 4096 sectors.
    Fixture f(volume_image(4096 * 512, 4096, 8));
    // Offset 4096 * 512 is sector 4096, one past the last, where no sectors are left: the read
    // returns 0 without a message. Offset 2560000 is sector 5000, which leaves 4096 - 5000 = -904
    // sectors, and only this negative count is reported, as two lines.
    TBuffer buffer = f.buffer();
    std::array<std::byte, 4> out{};
    EXPECT_EQ(buffer.read_bytes(4, out.data(), 4096 * 512), 0);
    EXPECT_TRUE(f.host.lines.empty()) << "the first sector past the end fills nothing, silently";
    EXPECT_EQ(buffer.read_bytes(4, out.data(), 2560000), 0);
    EXPECT_EQ(f.host.texts(), (std::vector<std::string>{"Sector count invalid-904||2560000||512||8",
                                                        "Start Sector invalid5000||2560000||512||8"}));
    EXPECT_FALSE(f.host.lines[0].box);
}

TEST(TBuffer, FloppyWithoutATotalUsesTheCylinderGeometry) {
    Image image = volume_image(2880 * 512, 0, 1);
    write_le<uint8_t>(*image, volume_boot::kMediaDescriptor, 0xF0);
    write_le<uint16_t>(*image, volume_boot::kSectorsPerTrack, 18);
    write_le<uint16_t>(*image, volume_boot::kHeads, 2);
    Fixture f(image);
    // 18 sectors on 2 heads make 36 per cylinder, and 2880 / 36 = 80 cylinders, a number that none
    // of the fields written here holds. With 1 sector per cluster the cluster count equals the
    // sector count.
    EXPECT_EQ(f.buffer().cluster_count, 2880);
}

TEST(TBuffer, ZeroTotalOnOtherMediaMakesEveryReadFail) {
    Fixture f(volume_image(64 * 1024, 0, 1));
    // Construction succeeds without a message even though the volume counts as 0 sectors long.
    // Offset 0 is then already the first sector past the end and fails silently, while offset
    // 1024, sector 2, lies beyond it and gives the two range messages.
    TBuffer buffer = f.buffer();
    std::array<std::byte, 4> out{};
    EXPECT_EQ(buffer.read_bytes(4, out.data(), 0), 0);
    EXPECT_TRUE(f.host.lines.empty());
    EXPECT_EQ(buffer.read_bytes(4, out.data(), 1024), 0);
    EXPECT_EQ(f.host.lines.size(), 2u);
}

TEST(TBuffer, ZeroSectorsPerClusterAndUnreadableBootSector) {
    Fixture zero(volume_image(4096, 8, 0));
    // The temporary buffer is gone after this line, but its message stays in the fixture's host,
    // where the next checks find it. This one asks for a box, unlike the range messages.
    EXPECT_EQ(zero.buffer().error_state, TBuffer::kZeroSectorsPerCluster);
    EXPECT_EQ(zero.host.lines.at(0).text, " Sector Per Cluster - Zero");
    EXPECT_TRUE(zero.host.lines.at(0).box);

    RecordingHost host;
    Platform platform;
    platform.map_drive('c', "/nonexistent/volume.img");
    // Only the buffer is given the host, so the missing path shows up here, when the constructor
    // opens the drive. Error 2 is the system's code for a file that does not exist, and the
    // general message follows it.
    TBuffer missing(platform, host, "c", 64);
    EXPECT_EQ(missing.error_state, TBuffer::kBootSectorUnread);
    EXPECT_EQ(host.texts(), (std::vector<std::string>{"Open disk error - 2",
                                                     " Unable to read drive. Administrator rights may be required."}));
}

TEST(TBuffer, FailedFillLeavesTheWindowEmptyForTheNextTry) {
    Fixture f(volume_image(64 * 1024, 128, 1));
    TBuffer buffer = f.buffer();
    // Unmapped only after construction, so the boot sector and its sizes are already known and
    // just the window fill fails.
    f.platform.unmap('c');
    std::array<std::byte, 1> out{};
    EXPECT_EQ(buffer.read_bytes(1, out.data(), 700), 0);
    // With 0 valid bytes the same offset cannot count as a hit, so the next read has to fill again
    // instead of serving what a failed fill left.
    EXPECT_EQ(buffer.valid_bytes, 0u);
    f.platform.map_memory('c', f.image);
    EXPECT_EQ(buffer.read_bytes(1, out.data(), 700), 1);
    EXPECT_EQ(out[0], std::byte{700 & 0xFF});
}

TEST(TBuffer, RequestLargerThanTheWindowIsRefused) {
    Fixture f(volume_image(64 * 1024, 128, 1));
    TBuffer buffer = f.buffer(2);
    std::vector<std::byte> out(1024);
    // Bytes 0 to 1023 fit the window exactly and are accepted. One byte later the request still
    // starts in sector 0 but needs byte 1024, so the longest request is the window's size less the
    // offset inside the first sector.
    EXPECT_EQ(buffer.read_bytes(1024, out.data(), 0), 1024);
    EXPECT_EQ(buffer.read_bytes(1024, out.data(), 1), 0);  // would overrun the 1 KiB window
    EXPECT_EQ(f.host.lines.size(), 1u);
}

TEST(TBuffer, AShortFillHandsOutOnlyWhatItRead) {
    Fixture f(volume_image(1000, 100, 1));  // the boot sector claims more than the image holds
    TBuffer buffer = f.buffer();
    std::array<std::byte, 8> out{};
    out.fill(std::byte{0x55});
    // 100 claimed sectors are 51200 bytes, so offset 996 passes the range check and only the fill
    // finds the end at byte 1000. The return value counts the 4 real bytes, and the rest of the
    // caller's buffer is zeroed rather than left at 0x55.
    EXPECT_EQ(buffer.read_bytes(8, out.data(), 996), 4) << "four bytes lie before the image's end";
    EXPECT_EQ(out[3], std::byte{999 & 0xFF});
    EXPECT_EQ(out[4], std::byte{0});
    EXPECT_EQ(out[7], std::byte{0});

    // A request inside the window but past what the fill delivered reads
    // nothing, instead of the window's first bytes.
    out.fill(std::byte{0x55});
    EXPECT_EQ(buffer.read_bytes(4, out.data(), 1200), 0);
    EXPECT_EQ(out[0], std::byte{0});
    EXPECT_EQ(out[3], std::byte{0});
}

TEST(TBuffer, ReadThroughReadsOnlyItsSectorsAndLeavesTheWindowEmpty) {
    Fixture f(volume_image(64 * 1024, 128, 1));
    TBuffer buffer = f.buffer();
    std::array<std::byte, 700> out{};
    // Bytes 1030 to 1729 lie in sectors 2 and 3, so the read starts and ends inside a sector and
    // the caller still gets exactly the 700 bytes asked for.
    EXPECT_EQ(buffer.read_through(700, out.data(), 1030), 700);
    EXPECT_EQ(out[0], std::byte{1030 & 0xFF});
    EXPECT_EQ(out[699], std::byte{1729 & 0xFF});
    EXPECT_EQ(buffer.valid_bytes, 0u) << "nothing is served from a window the read did not fill";
    (*f.image)[1100] = std::byte{0xAA};
    EXPECT_EQ(buffer.read_through(1, out.data(), 1100), 1);
    EXPECT_EQ(out[0], std::byte{0xAA});

    // What the window holds is still served from it.
    std::array<std::byte, 1> one{};
    buffer.read_bytes(1, one.data(), 0);
    (*f.image)[600] = std::byte{0xBB};
    // The read at 0 filled 64 sectors, bytes 0 to 32767, so 600 is a hit and returns the byte from
    // before the change. read_through goes to the volume only for what the window lacks.
    EXPECT_EQ(buffer.read_through(1, one.data(), 600), 1);
    EXPECT_NE(one[0], std::byte{0xBB});

    // Past the volume's end it reads what lies before it, zeros after.
    Fixture short_image(volume_image(1000, 100, 1));
    TBuffer cut = short_image.buffer();
    std::array<std::byte, 8> tail{};
    tail.fill(std::byte{0x55});
    EXPECT_EQ(cut.read_through(8, tail.data(), 996), 4);
    EXPECT_EQ(tail[3], std::byte{999 & 0xFF});
    EXPECT_EQ(tail[4], std::byte{0});
    EXPECT_EQ(cut.read_through(4, tail.data(), 1200), 0);
    EXPECT_EQ(tail[0], std::byte{0});
}

// A window far larger than its source (the boot sector claims 16 MiB, the
// image holds 8 KiB) holds no more than the source, and each refill serves
// its own bytes, never those an earlier, longer fill left behind.
TEST(TBuffer, AWindowLargerThanItsSourceHoldsOnlyTheSource) {
    Fixture f(volume_image(8 * 1024, 32 * 1024, 1));
    TBuffer buffer = f.buffer(8192);
    ASSERT_EQ(buffer.error_state, TBuffer::kReady);
    std::array<std::byte, 4> out{};
    // 8000 / 512 = 15, so the window starts at byte 7680 and the source has only 512 bytes left
    // for it, although 8192 sectors, 4 MiB, were asked for.
    EXPECT_EQ(buffer.read_bytes(4, out.data(), 8000), 4);
    EXPECT_EQ(out[0], std::byte{8000 & 0xFF});
    EXPECT_LE(buffer.data.size(), 8u * 1024);
    (*f.image)[6000] = std::byte{0xCC};
    // 5998 lies before the window's start at 7680, so this read goes to the image and sees the
    // changed byte 6000 at index 2.
    EXPECT_EQ(buffer.read_through(4, out.data(), 5998), 4);
    EXPECT_EQ(out[2], std::byte{0xCC});
    EXPECT_EQ(buffer.read_bytes(4, out.data(), 8190), 2) << "two bytes lie before the image's end";
    EXPECT_EQ(out[1], std::byte{8191 & 0xFF});
    EXPECT_EQ(out[2], std::byte{0});
    EXPECT_LE(buffer.data.size(), 8u * 1024);

    // Nothing is stored past the image's end, so a search for data stops there.
    EXPECT_EQ(f.platform.data_at_or_after('c', 100), 100);
    // The largest int64_t stands for no data from here on, so a caller taking the minimum or
    // comparing offsets needs no special case.
    EXPECT_EQ(f.platform.data_at_or_after('c', 8 * 1024), std::numeric_limits<int64_t>::max());
}

TEST(TBuffer, FatVolumesTakeTheirSizeFromTheFatFields) {
    struct Case {
        const char* what;
        uint16_t total16;
        uint32_t total32;
        int64_t expected_sectors;
    };
    const Case cases[] = {
        {"16-bit field", 2048, 0, 2048},
        {"32-bit field when the 16-bit one is 0", 0, 4096, 4096},
        {"NTFS: both 0, the 64-bit field", 0, 0, 128},
    };
    for (const Case& c : cases) {
        // The 64-bit field says 128 in every case, so taking it where a FAT field should win gives
        // a sector count that differs from the expected one.
        Image image = volume_image(64 * 1024, 128, 1);
        write_le<uint16_t>(*image, volume_boot::kTotalSectors16, c.total16);
        write_le<uint32_t>(*image, volume_boot::kTotalSectors32, c.total32);
        // A FAT12/16 label whose fifth character is 0x80 or above lies in the
        // 64-bit field's top byte and made it negative.
        if (c.total16 != 0) write_le<uint8_t>(*image, volume_boot::kTotalSectors64 + 7, 0xC4);
        Fixture f(image);
        TBuffer buffer = f.buffer();
        EXPECT_EQ(buffer.volume_sectors(), c.expected_sectors) << c.what;
        std::array<std::byte, 1> out{};
        EXPECT_EQ(buffer.read_bytes(1, out.data(), 700), 1) << c.what;
    }
}

TEST(TBuffer, WritesWholeSectorsAndReportsARefusal) {
    Fixture f(volume_image(64 * 1024, 128, 1));
    TBuffer buffer = f.buffer();
    std::vector<std::byte> sector(512, std::byte{0x77});
    // The arguments are the sector count, the data and the first sector; the result is in bytes,
    // 512 for one sector. A refused write returns 0 and leaves the image as it was.
    EXPECT_EQ(buffer.write_sectors(1, sector.data(), 3), 512);
    EXPECT_EQ((*f.image)[3 * 512], std::byte{0x77});
    f.platform.map_memory('c', f.image, /*read_only=*/true);
    EXPECT_EQ(buffer.write_sectors(1, sector.data(), 4), 0);
    EXPECT_NE((*f.image)[4 * 512], std::byte{0x77});
}

TEST(TBuffer, WindowsKindFollowsThePlatform) {
    Fixture f(volume_image(4096, 8, 1));
    const std::pair<PlatformId, const char*> kinds[] = {
        {PlatformId::win32s, "Win32S"}, {PlatformId::windows_9x, "9x"}, {PlatformId::nt, "NT"}, {PlatformId::other, ""}};
    for (const auto& [id, name] : kinds) {
        f.platform.set_platform_id(id);
        EXPECT_EQ(f.buffer().windows_kind(), name);
    }
}

TEST(TBuffer, Win32sRefusesEveryAccess) {
    Fixture f(volume_image(4096, 8, 1));
    f.platform.set_platform_id(PlatformId::win32s);
    EXPECT_EQ(f.buffer().error_state, TBuffer::kBootSectorUnread);
}

TEST(TBuffer, The9xPathReadsAndWritesThroughTheVwin32Device) {
    Fixture f(volume_image(64 * 1024, 128, 1));
    f.platform.set_platform_id(PlatformId::windows_9x);
    TBuffer buffer = f.buffer();
    ASSERT_EQ(buffer.error_state, TBuffer::kReady);
    // The constructor opened the device to read the boot sector, and it stays open for the reads
    // and writes that follow.
    EXPECT_TRUE(f.platform.vwin32().is_open());
    std::array<std::byte, 2> out{};
    EXPECT_EQ(buffer.read_bytes(2, out.data(), 5 * 512 + 7), 2);
    EXPECT_EQ(out[0], std::byte{7});

    std::vector<std::byte> sector(512, std::byte{0x42});
    EXPECT_EQ(buffer.write_sectors(1, sector.data(), 9), 512);
    EXPECT_EQ((*f.image)[9 * 512], std::byte{0x42});
    // Drives are numbered from A = 1 here, so 3 is C. The lock is taken for each write, which is
    // why a refusal set after a successful write still stops the next one.
    EXPECT_FALSE(f.platform.vwin32().volume_locked(3)) << "the volume is unlocked after the write";

    f.platform.vwin32().set_lock_refused(true);
    std::vector<std::byte> other(512, std::byte{0x43});
    EXPECT_EQ(buffer.write_sectors(1, other.data(), 10), 0);
    EXPECT_NE((*f.image)[10 * 512], std::byte{0x43});
}

TEST(TBuffer, The9xPathWithoutTheDeviceCannotReadTheDrive) {
    Fixture f(volume_image(4096, 8, 1));
    f.platform.set_platform_id(PlatformId::windows_9x);
    f.platform.vwin32().set_available(false);
    EXPECT_EQ(f.buffer().error_state, TBuffer::kBootSectorUnread);
    // Without the device no disk is opened by path, so the "Open disk error" line of the NT path
    // is absent and only the general message appears.
    EXPECT_EQ(f.host.texts(), (std::vector<std::string>{" Unable to read drive. Administrator rights may be required."}));
}

}  // namespace
}  // namespace tallowin::testing

namespace tallowin::testing {
namespace {

// A volume image written to a file of its own, removed at the end.
struct ImageFile {
    std::string path;
    // The name joins the process id and the running test's name, so parallel runs do not collide.
    // It must be built inside a test, as current_test_info() is null elsewhere, and two in one
    // test would share a path.
    explicit ImageFile(const Image& image) {
        path = (std::filesystem::temp_directory_path() /
                ("tallowin-hold-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test maps it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->size()));
    }
    // Removing a file that is already gone is no error, which lets a test delete it early.
    ~ImageFile() { std::filesystem::remove(path); }
};

TEST(SourceHold, AHeldSourceIsOpenedOnceAndClosedWithTheHold) {
    const Image image = volume_image(64 * 1024, 128, 1);
    ImageFile file(image);
    RecordingHost host;
    Platform platform;
    platform.map_drive('c', file.path);
    std::array<std::byte, 1> out{};
    {
        const SourceHold hold(platform, 'c');
        // A 1 KiB window puts each offset below outside the one before, so every read needs a fill
        // from the source.
        TBuffer buffer(platform, host, "c", 2);
        ASSERT_EQ(buffer.read_bytes(1, out.data(), 700), 1);
        // Gone from its folder, the source is still read through the
        // descriptor the hold keeps: no read opens it again.
        std::filesystem::remove(file.path);
        for (const int64_t offset : {4096, 20000, 60000}) {
            ASSERT_EQ(buffer.read_bytes(1, out.data(), offset), 1) << offset;
            EXPECT_EQ(out[0], std::byte(offset & 0xFF));
        }
    }
    EXPECT_TRUE(host.texts().empty());
    // The hold has ended with its block, so this buffer must open the path again, and the file is
    // no longer there.
    TBuffer after(platform, host, "c", 2);
    EXPECT_EQ(after.error_state, TBuffer::kBootSectorUnread);
}

TEST(SourceHold, ASourceThatCannotBeOpenedFailsAtEveryReadAsWithoutAHold) {
    for (const bool held : {false, true}) {
        RecordingHost host;
        Platform platform;
        platform.map_drive('c', "/nonexistent/volume.img");
        // The optional lets both rounds run the same code. Declared after the platform, the hold
        // is also destroyed before it.
        std::optional<SourceHold> hold;
        if (held) hold.emplace(platform, 'c');
        TBuffer first(platform, host, "c", 64);
        TBuffer second(platform, host, "c", 64);
        EXPECT_EQ(second.error_state, TBuffer::kBootSectorUnread);
        const std::string unable = " Unable to read drive. Administrator rights may be required.";
        EXPECT_EQ(host.texts(), (std::vector<std::string>{"Open disk error - 2", unable, "Open disk error - 2", unable}))
            << held;
    }
}

TEST(SourceHold, SourceBytesIsTheSourcesRealSize) {
    const Image image = volume_image(64 * 1024, int64_t{1} << 40, 1);
    ImageFile file(image);
    Platform platform;
    platform.map_drive('c', file.path);
    // The mapping's last argument, 8192, is what source_bytes returns for this drive, not the
    // 65536 - 4096 = 61440 bytes that follow the start in the file.
    platform.map_drive('d', file.path, 4096, 8192);
    platform.map_memory('e', image);
    platform.map_drive('f', "/nonexistent/volume.img");
    EXPECT_EQ(platform.source_bytes('c'), 64 * 1024);
    EXPECT_EQ(platform.source_bytes('d'), 8192);
    EXPECT_EQ(platform.source_bytes('e'), 64 * 1024);
    EXPECT_EQ(platform.source_bytes('f'), -1);
}

}  // namespace
}  // namespace tallowin::testing
