// Wiping deleted FAT entries: the pattern, long-name runs, the root, the
// check that the entry is still the deleted one, and refused writes.
#include <gtest/gtest.h>

#include "fat/fat_scan.h"
#include "fat/fat_wipe.h"
#include "fat_image_builder.h"
#include "support/recording_host.h"

namespace tallowin::testing {
namespace {

// Scans a FAT volume held in memory, wipes one finding and compares the bytes with a copy taken
// before the scan. A test lays out its directory entries first, because constructing Wipe copies
// the image and scans at once. It then passes a finding to wipe_fat_file and checks the changed
// entries, the last message or a second scan. The builder and the session's drive share one image,
// so a later builder write reaches the wipe as a change on the volume. host is declared before
// session, which is constructed from it.
struct Wipe {
    RecordingHost host;
    Session session{host};
    Image image;
    std::vector<std::byte> before;

    explicit Wipe(const FatImageBuilder& builder) : image(builder.image()), before(*builder.image()) {
        add_memory_drive(session, 'c', image);
        session.CurrentDrive = 0;
        scan_fat(session);
    }
    const FileInfo& finding(const std::string& name) const {
        for (int32_t i = 0; i < session.FoundCount; ++i)
            if (session.FoundFiles[static_cast<std::size_t>(i)].name == name) return session.FoundFiles[static_cast<std::size_t>(i)];
        throw std::runtime_error("no finding " + name);
    }
    // Offsets of the 32-byte entries that differ from the image before.
    std::vector<int64_t> changed_entries() const {
        std::vector<int64_t> changed;
        // Covers the whole image and not just the directory, so a stray write to the FAT or to
        // file data is listed too. The image size must be a multiple of 32, or the last comparison
        // would run past the end.
        for (std::size_t at = 0; at < before.size(); at += 32)
            if (!std::equal(before.begin() + static_cast<std::ptrdiff_t>(at), before.begin() + static_cast<std::ptrdiff_t>(at + 32),
                            image->begin() + static_cast<std::ptrdiff_t>(at)))
                changed.push_back(static_cast<int64_t>(at));
        return changed;
    }
    int rescan_count() {
        // A new host and session, so the count rests on the bytes now on the volume and this
        // scan's messages stay out of host.texts().
        RecordingHost quiet;
        Session again(quiet);
        add_memory_drive(again, 'c', image);
        again.CurrentDrive = 0;
        scan_fat(again);
        return again.FoundCount;
    }
};

ShortEntry deleted_file(const std::string& name83, uint32_t first, uint32_t size) {
    // name83 is the raw 11-byte field, blank-padded and without a dot. The deleted mark replaces
    // the first character, so "FOO     TXT" is found as _OO.TXT.
    ShortEntry entry{name83, 0x20, first, size};
    entry.deleted = true;
    return entry;
}

TEST(FatWipe, ShortNameOnlyChangesExactlyItsEntry) {
    FatImageBuilder builder(FatGeometry{});
    builder.put_entry({0, 0}, deleted_file("FOO     TXT", 10, 100));
    // A deleted neighbour that must stay untouched; it is the one finding left in the rescan
    // below.
    builder.put_entry({0, 1}, deleted_file("BAR     TXT", 11, 100));
    Wipe wipe(builder);
    EXPECT_TRUE(wipe_fat_file(wipe.session, wipe.finding("_OO.TXT")).done_whole());
    const auto changed = wipe.changed_entries();
    ASSERT_EQ(changed.size(), 1u);
    const Bytes entry(wipe.image->data() + changed[0], 32);
    // The first byte stays 0xE5, since a 0 there would mark the end of the directory and hide the
    // entries after it. The other ten name bytes become Z.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data()), 11), "\xE5ZZZZZZZZZZ");
    EXPECT_EQ(u8(entry, fat_dir::kAttributes), 0x20);
    EXPECT_EQ(u16le(entry, fat_dir::kWriteDate), u16le(Bytes(wipe.before.data() + changed[0], 32), fat_dir::kWriteDate));
    EXPECT_EQ(u16le(entry, fat_dir::kFirstClusterLow), 0);
    EXPECT_EQ(u32le(entry, fat_dir::kFileSize), 0u);
    EXPECT_EQ(wipe.host.texts().back(), " Wiped successfully: _OO.TXT");
    EXPECT_EQ(wipe.rescan_count(), 1);
}

TEST(FatWipe, LongNameRunAndItsShortEntryAreWipedAndNothingAfter) {
    FatImageBuilder builder(FatGeometry{});
    // 23 characters at 13 per long-name entry take two entries, and the short entry makes three,
    // at 0, 32 and 64 from the root. The live file follows at 96.
    const Slot next = builder.put_file({0, 0}, u"Two parts long name.txt", deleted_file("ALONGN~1TXT", 10, 100));
    builder.put_entry(next, ShortEntry{"LIVE    TXT", 0x20, 12, 5});
    Wipe wipe(builder);
    wipe_fat_file(wipe.session, wipe.finding("Two parts long name.txt"));
    const int64_t root = builder.root_offset();
    EXPECT_EQ(wipe.changed_entries(), (std::vector<int64_t>{root, root + 32, root + 64}));
    EXPECT_EQ(wipe.rescan_count(), 0);
}

TEST(FatWipe, LongNameEntriesKeepNoCharacterOfTheName) {
    FatImageBuilder builder(FatGeometry{});
    const std::u16string name = u"Old Budget.xlsx";
    builder.put_file({0, 0}, name, deleted_file("OLDBUD~1XLS", 10, 100));
    const int64_t root = builder.root_offset();
    // Set before Wipe copies the image, so both copies start with 0x4C and the checks below can
    // show that the wipe kept it.
    builder.bytes()[static_cast<std::size_t>(root + fat_lfn::kChecksum)] = std::byte{0x4C};
    Wipe wipe(builder);
    ASSERT_TRUE(wipe_fat_file(wipe.session, wipe.finding("Old Budget.xlsx")).done_whole());
    // A long-name entry holds its 13 UTF-16 units in three runs: 5 from byte 1, 6 from byte 14 and
    // 2 from byte 28.
    const std::size_t unit_offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (const int64_t at : {root, root + 32}) {
        const Bytes entry(wipe.image->data() + at, 32);
        const Bytes was(wipe.before.data() + at, 32);
        for (const std::size_t offset : unit_offsets)
            EXPECT_EQ(name.find(static_cast<char16_t>(u16le(entry, offset))), std::u16string::npos)
                << "entry at " << at << ", byte " << offset;
        EXPECT_EQ(u8(entry, 0), fat_dir::kDeletedMark);
        for (const std::size_t kept : {fat_dir::kAttributes, std::size_t{12}, fat_lfn::kChecksum})
            EXPECT_EQ(u8(entry, kept), u8(was, kept)) << "entry at " << at << ", byte " << kept;
    }
    EXPECT_EQ(u8(Bytes(wipe.image->data() + root, 32), fat_lfn::kChecksum), 0x4C);
    // The short entry keeps its dates, which live where a long-name entry
    // holds characters.
    const Bytes short_entry(wipe.image->data() + root + 64, 32);
    EXPECT_EQ(u16le(short_entry, fat_dir::kWriteDate), u16le(Bytes(wipe.before.data() + root + 64, 32), fat_dir::kWriteDate));
    EXPECT_EQ(wipe.rescan_count(), 0);
}

TEST(FatWipe, FileInsideADeletedFolderIsWipedThoughItsEntryIsNotMarked) {
    FatImageBuilder builder(FatGeometry{});
    ShortEntry folder = deleted_file("SUB        ", 40, 0);
    folder.attributes = fat_dir::kAttrDirectory;
    builder.put_entry({0, 0}, folder);
    builder.put_dot_entries(40, 0);
    // The dot entries take slots 0 and 1, so two long-name entries and the short one fill slots 2
    // to 4. None is marked deleted: only the folder's own entry in the root is.
    builder.put_file({40, 2}, u"Old Budget.xlsx", ShortEntry{"OLDBUD~1XLS", 0x20, 41, 10});
    Wipe wipe(builder);
    ASSERT_EQ(wipe.session.FoundCount, 1);
    EXPECT_TRUE(wipe_fat_file(wipe.session, wipe.finding("Old Budget.xlsx")).done_whole());
    EXPECT_EQ(wipe.changed_entries(), (std::vector<int64_t>{builder.slot_offset({40, 2}), builder.slot_offset({40, 3}),
                                                          builder.slot_offset({40, 4})}));
    EXPECT_EQ(wipe.rescan_count(), 0);
}

TEST(FatWipe, LongNameRunContinuesInTheNextClusterOfALiveDirectory) {
    FatImageBuilder builder(FatGeometry{});
    builder.put_entry({0, 0}, ShortEntry{"DIR        ", fat_dir::kAttrDirectory, 40});
    builder.chain({40, 45});
    builder.put_dot_entries(40, 0);
    // A cluster has 16 slots here. Two dot entries and 13 live files fill 0 to 14, so the run
    // starts in the last slot, 15, and goes on in slots 0 and 1 of cluster 45.
    for (uint32_t i = 2; i < 15; ++i) builder.put_entry({40, i}, ShortEntry{"LIVE" + std::to_string(10 + i) + "  TXT", 0x20, 5, 1});
    builder.put_file({40, 15}, u"Across the cluster end.txt", deleted_file("ACROSS~1TXT", 10, 100), {45});
    Wipe wipe(builder);
    ASSERT_EQ(wipe.session.FoundCount, 1);
    wipe_fat_file(wipe.session, wipe.finding("Across the cluster end.txt"));
    EXPECT_EQ(wipe.changed_entries(), (std::vector<int64_t>{builder.slot_offset({40, 15}), builder.slot_offset({45, 0}),
                                                          builder.slot_offset({45, 1})}));
    EXPECT_EQ(wipe.rescan_count(), 0);
}

TEST(FatWipe, EntryDeepInTheRootIsWipedInPlace) {
    FatImageBuilder builder(FatGeometry{});
    for (uint32_t i = 0; i < 300; ++i) builder.put_entry({0, i}, ShortEntry{"L" + std::to_string(1000 + i) + "   TXT", 0x20, 5, 1});
    builder.put_entry({0, 300}, deleted_file("DEEP    TXT", 10, 100));
    Wipe wipe(builder);
    // entry_offset counts from the start of the root directory, not of the volume: 300 entries of
    // 32 bytes are 9600.
    EXPECT_EQ(wipe.finding("_EEP.TXT").entry_offset, 9600);
    wipe_fat_file(wipe.session, wipe.finding("_EEP.TXT"));
    EXPECT_EQ(wipe.changed_entries(), (std::vector<int64_t>{builder.root_offset() + 9600}));
}

TEST(FatWipe, RefusesAnEntryThatChangedSinceTheScan) {
    struct Change {
        const char* what;
        ShortEntry now;
    };
    ShortEntry live{"NEW     TXT", 0x20, 10, 100};
    // The last case keeps name, cluster and size and lacks only the deleted mark. In a live folder
    // that means the file is back, while inside a deleted folder an unmarked entry is still wiped.
    const Change changes[] = {{"a live file took the slot", live},
                              {"another deleted file", deleted_file("FOO     TXT", 20, 100)},
                              {"another size", deleted_file("FOO     TXT", 10, 99)},
                              {"another name", deleted_file("FOB     TXT", 10, 100)},
                              {"restored in place in a live folder", ShortEntry{"FOO     TXT", 0x20, 10, 100}}};
    for (const auto& change : changes) {
        FatImageBuilder builder(FatGeometry{});
        builder.put_entry({0, 0}, deleted_file("FOO     TXT", 10, 100));
        Wipe wipe(builder);
        const FileInfo file = wipe.finding("_OO.TXT");
        builder.put_entry({0, 0}, change.now);
        // Taken after the slot is rewritten, because before still holds the old entry and would
        // differ even if the wipe wrote nothing.
        const std::vector<std::byte> changed_image = *wipe.image;
        const FileOutcome outcome = wipe_fat_file(wipe.session, file);
        EXPECT_EQ(*wipe.image, changed_image) << change.what;
        EXPECT_EQ(wipe.host.texts().back().rfind(" Error: nothing was wiped, ", 0), 0u) << wipe.host.texts().back();
        EXPECT_NE(wipe.host.texts().back().find("_OO.TXT"), std::string::npos);
        EXPECT_EQ(outcome.kind, OutcomeKind::not_done);
        EXPECT_TRUE(outcome.nothing_written);
    }
}

TEST(FatWipe, ARefusedWriteIsReportedAsAnError) {
    FatImageBuilder builder(FatGeometry{});
    builder.put_entry({0, 0}, deleted_file("FOO     TXT", 10, 100));
    Wipe wipe(builder);
    // Remapped only after the scan, so the finding matches the volume and the write is the step
    // that fails.
    wipe.session.platform.map_memory('c', wipe.image, /*read_only=*/true);
    wipe_fat_file(wipe.session, wipe.finding("_OO.TXT"));
    EXPECT_EQ(*wipe.image, wipe.before);
    EXPECT_EQ(wipe.host.texts().back(), " Error: the volume refused the write (Read-only file system): _OO.TXT");
}

}  // namespace
}  // namespace tallowin::testing
