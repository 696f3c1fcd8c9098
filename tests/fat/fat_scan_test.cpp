// The FAT deleted-entry scan on composed volumes: names, paths, what is and
// is not a finding, chains, and corrupt volumes.
#include <cstring>

#include <gtest/gtest.h>

#include "fat/fat_names.h"
#include "fat/fat_scan.h"
#include "fat_image_builder.h"
#include "core/date_time.h"
#include "commands/deep_scan.h"
#include "commands/scan_command.h"
#include "core/services.h"
#include "support/recording_host.h"

namespace tallowin::testing {
namespace {

// A FAT16 volume of 8192 sectors, one sector per cluster.
FatGeometry fat16() { return FatGeometry{}; }
// The 2880 sectors stay below the 4085 clusters where FAT16 begins, so the width and the geometry
// agree. Nine FAT sectors give 4608 bytes, or 3072 entries of 1.5 bytes, enough for every cluster.
FatGeometry fat12() { return FatGeometry{.width = 12, .root_entries = 224, .fat_sectors = 9, .total_sectors = 2880}; }
FatGeometry fat32() {
    // FAT32 needs at least 65525 data clusters, hence 70000 sectors of one cluster each. The 600
    // FAT sectors hold 76800 four-byte entries, which covers them. There are no fixed root entries
    // because a FAT32 root is an ordinary cluster chain, here starting at cluster 2.
    return FatGeometry{.width = 32, .rsv = 32, .root_entries = 0, .fat_sectors = 600, .total_sectors = 70000};
}

struct Scanned {
    RecordingHost host;
    Session session{host};
    bool ok = false;

    // `deep`: the deep scan's search for folders after the normal scan.
    explicit Scanned(const FatImageBuilder& builder, long stop_after_pumps = -1, bool deep = false) {
        host.stop_after_pumps = stop_after_pumps;
        add_memory_drive(session, 'c', builder.image());
        session.CurrentDrive = 0;
        ok = scan_fat(session);
        session.deep_scan.carve = false;
        if (ok && deep) deep_scan_drive(session);
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> rows;
        for (const FileInfo& file : files())
            rows.push_back(file.path.str() + file.name.str() + " " + std::string(finding_origin_name(file.origin)));
        return rows;
    }
    std::vector<FileInfo> files() const {
        return {session.FoundFiles.begin(), session.FoundFiles.begin() + session.FoundCount};
    }
    const FileInfo& only() const {
        EXPECT_EQ(session.FoundCount, 1);
        return session.FoundFiles.at(0);
    }
};

// "NAME" and "EXT" as the 11 blank-padded bytes of an entry.
std::string name83(const std::string& name, const std::string& extension = "") {
    // Pads "LIVE" and "BIN" to "LIVE    BIN". A base longer than 8 or an extension longer than 3
    // characters would make the unsigned subtraction wrap, and the string constructor would throw.
    return (name + std::string(8 - name.size(), ' ')) + (extension + std::string(3 - extension.size(), ' '));
}

// Takes the full name, but deletion costs its first character: "FOO     TXT" comes back from the
// scan as "_OO.TXT". Names in one folder should therefore differ after their first letter if a
// test is to tell them apart.
ShortEntry deleted_file(std::string name83, uint32_t first, uint32_t size) {
    ShortEntry entry{std::move(name83), 0x20, first, size};
    entry.deleted = true;
    return entry;
}

TEST(FatScan, DeletedShortNameInTheRootShowsTheMarkAsUnderscore) {
    FatImageBuilder builder(fat16());
    for (uint32_t i = 0; i < 3; ++i) builder.put_entry({0, i}, ShortEntry{name83("LIVE" + std::to_string(i)), 0x20, 5, 1});
    builder.put_entry({0, 3}, deleted_file("FOO     TXT", 10, 100));
    Scanned scan(builder);
    ASSERT_TRUE(scan.ok);
    const FileInfo& file = scan.only();
    EXPECT_EQ(file.name.str(), "_OO.TXT");
    EXPECT_EQ(file.path.str(), "C:\\");
    EXPECT_EQ(file.folder_id, kRootFolderId);
    EXPECT_EQ(file.size, 100);
    EXPECT_EQ(file.first_cluster, 10);
    // 100 bytes fit in one cluster, and cluster 10 is free in the FAT, so the whole file counts as
    // recoverable.
    EXPECT_EQ(file.status, 100);
    EXPECT_EQ(file.fs_name(), "FAT");
    // The fixed root of FAT12 and FAT16 lies outside the data clusters and is named by cluster 0.
    EXPECT_EQ(file.entry_cluster, 0);
    // Three live entries of 32 bytes come first: 3 * 32 = 96.
    EXPECT_EQ(file.entry_offset, 96);
    EXPECT_EQ(format_iso_date(file.modified), "2019-08-22T15:37:14");
    EXPECT_EQ(scan.host.counters.back(), "Files: 1");
    EXPECT_EQ(scan.host.progress.back(), 100);
}

TEST(FatScan, LongNamesAreReassembledAcrossEntries) {
    FatImageBuilder builder(fat16());
    // A long-name entry holds 13 characters, so these 15 need two entries ahead of the short one.
    // The returned slot lets the second file follow directly, which checks that the pieces of
    // neighbouring names are not mixed.
    Slot next = builder.put_file({0, 0}, u"Report 2007.doc", deleted_file("REPORT~1DOC", 10, 10));
    builder.put_file(next, u"A rather long file name spanning three entries.dat", deleted_file("ARATHE~1DAT", 20, 10));
    Scanned scan(builder);
    const auto files = scan.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name.str(), "Report 2007.doc");
    EXPECT_EQ(files[0].entry_offset, 0);  // the location of the first long-name entry
    EXPECT_EQ(files[1].name.str(), "A rather long file name spanning three entries.dat");
}

TEST(FatScan, NonAsciiLongNamesStayWhole) {
    FatImageBuilder builder(fat16());
    // The short entry holds none of these letters, so the expected name can come from the
    // long-name entries alone. It mixes Latin, Cyrillic and Chinese to show that the conversion is
    // not tied to one code page.
    builder.put_file({0, 0}, u"Ünïcödé файл 中文.txt", deleted_file("_______TXT", 10, 10));
    Scanned scan(builder);
    EXPECT_EQ(scan.only().name.str(), "Ünïcödé файл 中文.txt");
}

// Each entry is passed over for a different reason: no content, a volume label, a folder, and a
// file that is still live. Cluster 50 gets no dot entries, so the deleted folder has nothing
// inside to list either.
TEST(FatScan, EmptyFilesLabelsAndFoldersAreNotFindings) {
    FatImageBuilder builder(fat16());
    builder.put_entry({0, 0}, deleted_file("EMPTY   TXT", 0, 0));
    ShortEntry label = deleted_file("OLD LABEL  ", 0, 0);
    label.attributes = fat_dir::kAttrVolumeLabel;
    builder.put_entry({0, 1}, label);
    ShortEntry folder = deleted_file("GONE       ", 50, 0);
    folder.attributes = fat_dir::kAttrDirectory;
    builder.put_entry({0, 2}, folder);
    builder.put_entry({0, 3}, ShortEntry{"LIVE    TXT", 0x20, 11, 5});
    Scanned scan(builder);
    EXPECT_EQ(scan.session.FoundCount, 0);
}

TEST(FatScan, DeletedFolderWithItsDotEntryListsEveryFileInside) {
    FatImageBuilder builder(fat16());
    // Cluster 40 gets no FAT entry, as after a real deletion. What leads the scan inside is the
    // first cluster in this entry, together with the dot entries found there.
    ShortEntry folder = deleted_file("SUB        ", 40, 0);
    folder.attributes = fat_dir::kAttrDirectory;
    builder.put_entry({0, 0}, folder);
    builder.put_dot_entries(40, 0);
    builder.put_entry({40, 2}, deleted_file("A       TXT", 41, 10));
    builder.put_entry({40, 3}, ShortEntry{"B       TXT", 0x20, 42, 20});  // not marked, but its folder is gone
    Scanned scan(builder);
    const auto files = scan.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path.str(), "C:\\_UB\\");
    EXPECT_EQ(files[1].name.str(), "B.TXT");
    EXPECT_EQ(files[1].path.str(), "C:\\_UB\\");
    ASSERT_EQ(scan.session.DriveList[0].folder_count, 1);
    EXPECT_TRUE(scan.session.DriveList[0].folders[0].deleted);
    EXPECT_EQ(scan.session.DriveList[0].folders[0].parent_id, kRootFolderId);
    // Where the folder and both files begin: no other file's walk takes them.
    EXPECT_EQ(scan.session.DriveList[0].claimed_clusters, (std::vector<uint32_t>{40, 41, 42}));
}

// A deleted folder's FAT entries are gone: its later clusters are the free
// ones after its first that still hold folder entries, a file's content
// (which fails the entry checks) passed over.
// SUB begins in 40 and goes on in 41 and 43 (42 is a live file's); each case
// puts something else into 41 or 43.
struct LaterClusterCase {
    const char* what;
    int damaged_cluster;       // 0: none
    int damaged_from_entry;    // entries of that cluster from here on hold text
    // Names expected from the later clusters, in the order of the walk; those from the first
    // cluster are filtered out before the comparison.
    std::vector<std::string> expected;
};

class DeletedFolderLaterClusters : public ::testing::TestWithParam<LaterClusterCase> {};

TEST_P(DeletedFolderLaterClusters, AreWalkedWhileTheyLookLikeFolderClusters) {
    const LaterClusterCase& c = GetParam();
    FatGeometry geometry = fat16();
    FatImageBuilder builder(geometry);
    ShortEntry folder = deleted_file(name83("SUB"), 40, 0);
    folder.attributes = fat_dir::kAttrDirectory;
    builder.put_entry({0, 0}, folder);
    builder.put_dot_entries(40, 0);
    const uint32_t per_cluster = 512 / 32;
    // Fills the 14 slots after the dot entries, so that no empty entry ends the folder in its
    // first cluster. The names come back as "_A2" to "_A15", the prefix by which the check below
    // leaves them out.
    for (uint32_t i = 2; i < per_cluster; ++i) builder.put_entry({40, i}, deleted_file(name83("XA" + std::to_string(i)), 100 + i, 10));
    builder.put_entry({0, 1}, ShortEntry{name83("LIVE", "BIN"), 0x20, 42, 512});
    // Marks 42 as taken in the FAT, so the walk has to step over it to get from 41 to 43.
    builder.chain({42});
    for (uint32_t i = 0; i < per_cluster; ++i) builder.put_entry({41, i}, deleted_file(name83("B" + std::to_string(i)), 200 + i, 10));
    // The 12-character name takes one long-name entry, so entry 0 of the cluster is the long part
    // and entry 1 the short one. Text from entry 1 onwards thus leaves a name without its file.
    builder.put_file({43, 0}, u"Last one.txt", deleted_file(name83("LASTON~1", "TXT"), 300, 10));
    if (c.damaged_cluster != 0) {
        // Overwrites from the given entry to the end of the cluster. From entry 8 that is bytes
        // 256 to 511: the first eight entries of cluster 41 stay valid, yet the whole cluster has
        // to be refused.
        const std::string text = "Plain text, as a file that took the cluster would hold. ";
        for (int64_t at = c.damaged_from_entry * 32; at < 512; ++at)
            builder.bytes()[static_cast<std::size_t>(builder.cluster_offset(c.damaged_cluster) + at)] =
                static_cast<std::byte>(text[static_cast<std::size_t>(at) % text.size()]);
    }
    Scanned scan(builder);
    std::vector<std::string> names;
    for (const FileInfo& file : scan.files()) {
        EXPECT_EQ(file.path.str(), "C:\\_UB\\");
        if (file.name.str().rfind("_A", 0) != 0) names.push_back(file.name.str());  // not one of the first cluster's
    }
    // The 14 files of the first cluster are found in each case. With the later ones that makes 14
    // + 17 = 31 for the undamaged volume, 14 + 1 = 15 when 41 is damaged and 14 + 16 = 30 when 43
    // is.
    EXPECT_EQ(scan.session.FoundCount, static_cast<int32_t>(per_cluster - 2 + names.size())) << c.what;
    EXPECT_EQ(names, c.expected) << c.what;
    const auto& claimed = scan.session.DriveList[0].claimed_clusters;
    // The binary searches rely on claimed_clusters being in ascending order.
    EXPECT_TRUE(std::binary_search(claimed.begin(), claimed.end(), 40u));
    // A cluster refused as folder content must stay unclaimed, since a deleted file may still own
    // it.
    EXPECT_EQ(std::binary_search(claimed.begin(), claimed.end(), 41u), c.damaged_cluster != 41) << c.what;
}

std::vector<std::string> b_names() {
    std::vector<std::string> names;
    // B0 to B15 lose their first letter to the deletion mark, which leaves "_0" to "_15".
    for (int i = 0; i < 16; ++i) names.push_back("_" + std::to_string(i));
    return names;
}

INSTANTIATE_TEST_SUITE_P(
    FatScan, DeletedFolderLaterClusters,
    ::testing::Values(
        LaterClusterCase{"whole", 0, 0, [] { auto n = b_names(); n.push_back("Last one.txt"); return n; }()},
        LaterClusterCase{"the second cluster is text half-way: none of it is listed, the walk goes on past it", 41, 8,
                         {"Last one.txt"}},
        LaterClusterCase{"the last cluster is text from its second entry", 43, 1, b_names()},
        LaterClusterCase{"the last cluster is text throughout", 43, 0, b_names()}));

// Folders no path reaches: free clusters that begin with "." naming the
// cluster itself and "..", found by the deep scan. A lost folder's
// subfolders keep their names when their entries survive; one whose entry
// is gone is a lost folder too.
TEST(FatScan, FoldersNoPathReachesAreListedAsLostFolders) {
    for (const FatGeometry& geometry : {fat12(), fat16(), fat32()}) {
        SCOPED_TRACE(geometry.width);
        FatImageBuilder builder(geometry);
        const uint32_t root = geometry.width == 32 ? 2 : 0;
        // 50: lost, its ".." names the root; it holds the deleted folder SUB (51).
        builder.put_dot_entries(50, 0);
        builder.put_entry({50, 2}, deleted_file(name83("TOP", "TXT"), 80, 10));
        ShortEntry sub = deleted_file(name83("SUB"), 51, 0);
        sub.attributes = fat_dir::kAttrDirectory;
        builder.put_entry({50, 3}, sub);
        builder.put_dot_entries(51, 50);
        builder.put_file({51, 2}, u"Inner file.txt", deleted_file(name83("INNERF~1", "TXT"), 81, 10));
        // 52: its ".." names 50, but no entry of 50 names it any more.
        builder.put_dot_entries(52, 50);
        builder.put_entry({52, 2}, deleted_file(name83("ALONE", "TXT"), 82, 10));
        // 53: a "." that names another cluster is no folder of its own.
        builder.put_dot_entries(54, 0);
        std::memcpy(builder.bytes().data() + builder.cluster_offset(53), builder.bytes().data() + builder.cluster_offset(54),
                    64);
        builder.fill_cluster(54, std::byte{0});
        builder.put_entry({53, 2}, deleted_file(name83("NOT", "TXT"), 83, 10));
        // 55: a live folder's cluster, taken in the FAT: walked from the root only.
        ShortEntry live{name83("LIVE"), fat_dir::kAttrDirectory, 55, 0};
        builder.put_entry({root, 0}, live);
        builder.chain({55});
        builder.put_dot_entries(55, 0);
        builder.put_entry({55, 2}, deleted_file(name83("GONE", "TXT"), 84, 10));

        // The normal scan reads no free cluster: it finds only what a path leads to.
        EXPECT_EQ(Scanned(builder).listed(), (std::vector<std::string>{"C:\\LIVE\\_ONE.TXT folder"}));
        EXPECT_EQ(Scanned(builder, -1, true).listed(), (std::vector<std::string>{
                              "C:\\LIVE\\_ONE.TXT folder",
                              "C:\\Lost folder 1\\_OP.TXT orphan",
                              "C:\\Lost folder 1\\_UB\\Inner file.txt orphan",
                              "C:\\Lost folder 2\\_LONE.TXT orphan",
                          }));
    }
}

TEST(FatScan, CaseFlagsShowShortNamesAsWindowsShowsThem) {
    // Windows stores "readme.md" as README.MD with bits 3 and 4 of byte 12
    // set; only the flagged part is shown in lower case.
    struct Case {
        uint8_t flags;
        const char* expected;
    };
    // 0x08 lowers the base and 0x10 the extension. The four values cover both flags apart and
    // together, so a swap of the two would show.
    for (const Case& c : {Case{0x00, "_EADME.MD"}, Case{0x08, "_eadme.MD"}, Case{0x10, "_EADME.md"},
                          Case{0x18, "_eadme.md"}}) {
        FatImageBuilder builder(fat16());
        ShortEntry file = deleted_file("README  MD ", 10, 100);
        file.case_flags = c.flags;
        builder.put_entry({0, 0}, file);
        Scanned scan(builder);
        EXPECT_EQ(scan.only().name.str(), c.expected) << "flags " << int(c.flags);
    }

    // Folders too, live and deleted, in the paths and the folder table.
    FatImageBuilder builder(fat16());
    ShortEntry live{"SRC        ", fat_dir::kAttrDirectory, 30};
    live.case_flags = fat_dir::kLowerCaseBase;
    builder.put_entry({0, 0}, live);
    // The end mark makes 30 a live one-cluster chain, while 40 below stays free as the cluster of
    // a deleted folder.
    builder.set_fat(30, 0xFFFF);
    builder.put_dot_entries(30, 0);
    ShortEntry gone = deleted_file("OLDDOCS    ", 40, 0);
    gone.attributes = fat_dir::kAttrDirectory;
    gone.case_flags = fat_dir::kLowerCaseBase;
    builder.put_entry({30, 2}, gone);
    // The ".." has to name 30, the folder that holds the entry, or the deleted folder would be
    // taken for a reused cluster and not be walked.
    builder.put_dot_entries(40, 30);
    ShortEntry inner = deleted_file("NOTES   TXT", 41, 10);
    inner.case_flags = fat_dir::kLowerCaseBase | fat_dir::kLowerCaseExtension;
    builder.put_entry({40, 2}, inner);
    Scanned scan(builder);
    const FileInfo& file = scan.only();
    EXPECT_EQ(file.name.str(), "_otes.txt");
    EXPECT_EQ(file.path.str(), "C:\\src\\_lddocs\\");
}

TEST(FatScan, DeletedFolderWhoseClusterWasReusedYieldsNothing) {
    FatImageBuilder builder(fat16());
    ShortEntry folder = deleted_file("SUB        ", 40, 0);
    folder.attributes = fat_dir::kAttrDirectory;
    builder.put_entry({0, 0}, folder);
    builder.put_entry({40, 0}, deleted_file("OTHER   TXT", 41, 10));  // no "." any more
    Scanned scan(builder);
    EXPECT_EQ(scan.session.FoundCount, 0);
    // A refused folder must not claim its old cluster, nor may the entries now lying there claim
    // theirs.
    EXPECT_TRUE(scan.session.DriveList[0].claimed_clusters.empty());
}

TEST(FatScan, DeletedFolderWhoseClusterANewFolderTookListsNothingOfIt) {
    // GONE was deleted and its first cluster 40 given to the new folder NEW,
    // whose own "." and ".." are there now: NEW's live file is no finding.
    FatImageBuilder builder(fat16());
    ShortEntry gone = deleted_file("GONE       ", 40, 0);
    gone.attributes = fat_dir::kAttrDirectory;
    // GONE sits in slot 0 and is met before OLD. If the scan accepted cluster 40 for it, KEEP
    // would be listed, because unmarked files inside a deleted folder count as findings too.
    builder.put_entry({0, 0}, gone);
    builder.put_entry({0, 1}, ShortEntry{"OLD        ", fat_dir::kAttrDirectory, 30});
    builder.set_fat(30, 0xFFFF);
    builder.put_dot_entries(30, 0);
    builder.put_entry({30, 2}, ShortEntry{"NEW        ", fat_dir::kAttrDirectory, 40});
    builder.set_fat(40, 0xFFFF);
    builder.put_dot_entries(40, 30);  // ".." names OLD, not the root GONE was in
    builder.put_entry({40, 2}, ShortEntry{"KEEP    TXT", 0x20, 41, 10});
    builder.put_entry({40, 3}, deleted_file("REAL    TXT", 42, 10));
    Scanned scan(builder);
    const auto files = scan.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name.str(), "_EAL.TXT");
    EXPECT_EQ(files[0].path.str(), "C:\\OLD\\NEW\\");

    // The same with a "." that names another cluster.
    FatImageBuilder wrong_dot(fat16());
    wrong_dot.put_entry({0, 0}, gone);
    wrong_dot.put_dot_entries(40, 0);
    // Replaces the "." written by the line before, so the order matters. The ".." still names the
    // root and fits GONE, which leaves the "." as the sole ground for refusing the cluster.
    wrong_dot.put_entry({40, 0}, ShortEntry{".          ", fat_dir::kAttrDirectory, 77});
    wrong_dot.put_entry({40, 2}, ShortEntry{"KEEP    TXT", 0x20, 41, 10});
    EXPECT_EQ(Scanned(wrong_dot).session.FoundCount, 0);
}

TEST(FatScan, ADeletedFolderNeverCutsALiveFolderShort) {
    // The live folder LIVE has clusters 40 and 41; the deleted folder A_OLD,
    // met first, names 41. LIVE's deleted file in 41 is still found.
    FatImageBuilder builder(fat16());
    ShortEntry old = deleted_file("AOLD       ", 41, 0);
    old.attributes = fat_dir::kAttrDirectory;
    builder.put_entry({0, 0}, old);
    builder.put_entry({0, 1}, ShortEntry{"LIVE       ", fat_dir::kAttrDirectory, 40});
    builder.chain({40, 41});
    builder.put_dot_entries(40, 0);
    // Live entries fill the rest of cluster 40. An empty slot would end the folder there, and the
    // walk would not get to 41.
    for (uint32_t i = 2; i < 16; ++i)
        builder.put_entry({40, i}, ShortEntry{name83("F" + std::to_string(10 + i)), 0x20, 5, 1});
    builder.put_entry({41, 0}, deleted_file("LATE    TXT", 60, 10));
    Scanned scan(builder);
    const auto files = scan.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name.str(), "_ATE.TXT");
    EXPECT_EQ(files[0].path.str(), "C:\\LIVE\\");
    EXPECT_EQ(files[0].entry_cluster, 41);
}

TEST(FatScan, WidthComesFromTheDataClustersNotTheWholeVolume) {
    // 16384 sectors of 4: 4096 clusters of volume, but only 4081 of data,
    // so FAT12 (as mkfs.fat -C x.img 8192 makes it).
    FatGeometry geometry{.width = 12, .spc = 4, .root_entries = 512, .fat_sectors = 12, .total_sectors = 16384};
    FatImageBuilder builder(geometry);
    builder.chain({2});
    builder.put_entry({0, 0}, ShortEntry{"FIRST   BIN", 0x20, 2, 100});
    // The file would run from 3 to 12. Clusters 10 to 12 are free as well, but the expected 50
    // percent shows that the count stops at the first taken cluster, 8, and does not resume after
    // it.
    builder.put_entry({0, 1}, deleted_file("GONE    BIN", 3, 20000));  // 10 clusters of 2048
    builder.chain({8, 9});                                            // a later file took 8 and 9
    builder.put_entry({0, 2}, ShortEntry{"SECOND  BIN", 0x20, 8, 4000});
    Scanned scan(builder);
    ASSERT_TRUE(scan.ok);
    const auto layout = read_fat_layout(Bytes(builder.bytes()).first(512), FileSystem::fat, 16384 * 512);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->data_clusters(), 4081);
    EXPECT_EQ(layout->width, 12);
    // Five free clusters (3 to 7) of the ten needed; read as FAT16 the
    // entries would have said otherwise.
    EXPECT_EQ(scan.only().status, 50);
}

// Sixteen entries fill the root's single sector, so no empty entry marks its end. The walk must
// stop at the size from the boot sector and must not go on into the data area or start again.
TEST(FatScan, FullRootIsWalkedOnce) {
    FatGeometry geometry = fat16();
    geometry.root_entries = 16;
    FatImageBuilder builder(geometry);
    for (uint32_t i = 0; i < 16; ++i) builder.put_entry({0, i}, deleted_file("F" + std::to_string(100 + i) + "    TXT", 10 + i, 1));
    Scanned scan(builder);
    EXPECT_EQ(scan.session.FoundCount, 16);
}

TEST(FatScan, Fat12ChainsFollowTheirOddAndEvenEntries) {
    FatImageBuilder builder(fat12());
    // The even entry 600 starts at byte 900 of the FAT and uses the low 12 bits there; the odd
    // entry 777 starts at byte 1165 and uses the high 12 bits. Both lie past the first FAT sector.
    ShortEntry folder{"DIR        ", fat_dir::kAttrDirectory, 600};
    builder.put_entry({0, 0}, folder);
    builder.chain({600, 777});  // above 511: entries at 1.5-byte positions, one odd
    builder.put_dot_entries(600, 0);
    // Fills cluster 600 so that the walk has to follow the chain to 777 instead of ending at an
    // empty entry.
    for (uint32_t i = 2; i < 16; ++i) builder.put_entry({600, i}, ShortEntry{"LIVE" + std::to_string(10 + i) + "  TXT", 0x20, 5, 1});
    builder.put_entry({777, 0}, deleted_file("TAIL    TXT", 900, 5));
    builder.put_entry({778, 0}, deleted_file("PAST    TXT", 901, 5));  // beyond the chain end: never read
    Scanned scan(builder);
    ASSERT_EQ(scan.session.FoundCount, 1);
    EXPECT_EQ(scan.files()[0].name.str(), "_AIL.TXT");
    EXPECT_EQ(scan.files()[0].path.str(), "C:\\DIR\\");
    EXPECT_EQ(scan.files()[0].entry_cluster, 777);
}

TEST(FatScan, Fat32EndMarkWithUpperBitsEndsTheChain) {
    FatImageBuilder builder(fat32());
    // A FAT32 entry has 28 valid bits, and the upper four are reserved. Without them this value is
    // 0x0FFFFFFF, an end mark; compared unmasked or taken as a cluster number it would lead the
    // walk astray.
    builder.set_fat(2, 0xFFFFFFFF);
    builder.put_entry({2, 0}, deleted_file("ROOT    TXT", 100, 5));
    builder.put_entry({3, 0}, deleted_file("NOTROOT TXT", 101, 5));
    Scanned scan(builder);
    ASSERT_EQ(scan.session.FoundCount, 1);
    EXPECT_EQ(scan.files()[0].entry_cluster, 2);
}

TEST(FatScan, Fat32FirstClusterUsesTheHighWordAndSizesStayUnsigned) {
    FatImageBuilder builder(fat32());
    // The first cluster is split into high word 1 and low word 5; the low word alone would give
    // cluster 5. The size is above 2147483647 and would turn into -1294967296 in a signed 32-bit
    // field.
    builder.put_entry({2, 0}, deleted_file("BIG     BIN", 0x10005, 3000000000u));
    Scanned scan(builder);
    EXPECT_EQ(scan.only().first_cluster, 0x10005);
    EXPECT_EQ(scan.only().size, 3000000000LL);
}

TEST(FatScan, StopEndsTheWalkWithProgressAt100) {
    FatImageBuilder builder(fat16());
    for (uint32_t i = 0; i < 10; ++i) builder.put_entry({0, i}, deleted_file("F" + std::to_string(100 + i) + "    TXT", 10 + i, 1));
    // Stops after four pumps of the host. The four findings made by then are kept, the scan still
    // returns true, and the progress bar is brought to its end.
    Scanned scan(builder, 4);
    EXPECT_TRUE(scan.ok);
    EXPECT_EQ(scan.session.FoundCount, 4);
    EXPECT_EQ(scan.host.progress.back(), 100);
}

TEST(FatScan, LoopingDirectoryChainEndsThatDirectory) {
    FatImageBuilder builder(fat16());
    builder.put_entry({0, 0}, ShortEntry{"DIR        ", fat_dir::kAttrDirectory, 40});
    builder.set_fat(40, 41);
    builder.set_fat(41, 40);  // the chain loops back
    builder.put_dot_entries(40, 0);
    // Both clusters are filled to the last slot, so no empty entry can end the walk; noticing the
    // repeated cluster has to.
    for (uint32_t i = 2; i < 16; ++i) builder.put_entry({40, i}, deleted_file("A" + std::to_string(10 + i) + "    TXT", 60, 1));
    for (uint32_t i = 0; i < 16; ++i) builder.put_entry({41, i}, deleted_file("B" + std::to_string(10 + i) + "    TXT", 61, 1));
    Scanned scan(builder);
    EXPECT_TRUE(scan.ok);
    // 14 files beside the dot entries in 40 and 16 in 41, each cluster counted once: a second
    // round would give more than 30.
    EXPECT_EQ(scan.session.FoundCount, 14 + 16);
}

TEST(FatScan, DeeplyNestedFoldersNeitherOverflowNorLoseThePathLimit) {
    FatImageBuilder builder(fat16());
    // Folder Dn lies in cluster 100 + n, up to D2999 in 3099. A walk that used a call frame per
    // level would need thousands of them.
    constexpr uint32_t kDepth = 3000;
    builder.put_entry({0, 0}, ShortEntry{"D0         ", fat_dir::kAttrDirectory, 100});
    for (uint32_t level = 0; level < kDepth; ++level) {
        const uint32_t cluster = 100 + level;
        builder.set_fat(cluster, 0xFFFF);
        // The outermost folder names the root with 0; the others name the cluster before their
        // own, where their parent lies.
        builder.put_dot_entries(cluster, level == 0 ? 0 : cluster - 1);
        if (level + 1 < kDepth)
            builder.put_entry({cluster, 2}, ShortEntry{name83("D" + std::to_string(level + 1)), fat_dir::kAttrDirectory, cluster + 1});
        else
            builder.put_entry({cluster, 2}, deleted_file("DEEP    TXT", 7000, 1));
    }
    Scanned scan(builder);
    ASSERT_EQ(scan.session.FoundCount, 1);
    // The path keeps the drive and the 20 innermost folders.
    const std::string path = scan.files()[0].path.str();
    // The 20 innermost of D0 to D2999 begin with D2980. The count below is 21 because the drive's
    // own backslash comes on top of one per folder.
    EXPECT_EQ(path.rfind("C:\\D2980\\", 0), 0u) << path;
    EXPECT_EQ(std::count(path.begin(), path.end(), '\\'), 21);
}

TEST(FatScan, UnusableGeometryMakesTheVolumeUnreadable) {
    // Either value as zero leaves cluster positions without a meaning and would put a zero into
    // divisions. The scan has to return false here instead of reporting a volume with no findings.
    for (const std::size_t field : {fat_boot::kBytesPerSector, fat_boot::kSectorsPerCluster}) {
        FatImageBuilder builder(fat16());
        write_le<uint16_t>(builder.bytes(), field, 0);
        if (field == fat_boot::kSectorsPerCluster) builder.bytes()[field] = std::byte{0};
        RecordingHost host;
        Session session(host);
        add_memory_drive(session, 'c', builder.image());
        session.DriveList[0].file_system = FileSystem::fat;  // as if the system had named it
        session.CurrentDrive = 0;
        EXPECT_FALSE(scan_fat(session)) << field;
    }
}

TEST(FatScan, ImageShorterThanABootSectorIsADriveError) {
    RecordingHost host;
    Session session(host);
    // 100 bytes cannot supply the 512 of a boot sector. The file system is set by hand below so
    // that scan_fat itself meets the short read.
    add_memory_drive(session, 'c', make_image(100));
    session.DriveList[0].file_system = FileSystem::fat;
    session.CurrentDrive = 0;
    EXPECT_FALSE(scan_fat(session));
}

TEST(FatDateTime, RejectsUnusableDatesAndKeepsTheDayOfABadTime) {
    // Packs the year since 1980 into the upper seven bits, the month into four and the day into
    // five, so 2019-05-01 is 39 * 512 + 5 * 32 + 1 = 20129. Month 13 or February 30 fits these
    // fields, so the decoder has to check the calendar itself.
    const auto date = [](int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); };
    // The last field counts steps of two seconds: 29 means 58 seconds, and 30 would be 60, which
    // is no valid time though the five bits can hold it.
    const auto time = [](int h, int m, int s2) { return static_cast<uint16_t>((h << 11) | (m << 5) | s2); };
    struct Case {
        uint16_t date, time;
        const char* expected;
    } const cases[] = {
        {0, time(10, 0, 0), "1899-12-30T00:00:00"},
        {date(2019, 2, 30), 0, "1899-12-30T00:00:00"},
        {date(2051, 1, 1), 0, "1899-12-30T00:00:00"},
        {date(2019, 13, 1), 0, "1899-12-30T00:00:00"},
        {date(2020, 2, 29), time(23, 59, 29), "2020-02-29T23:59:58"},
        {date(2019, 5, 1), time(10, 20, 30), "2019-05-01T00:00:00"},  // 60 seconds
        {date(1980, 1, 1), 0, "1980-01-01T00:00:00"},
    };
    // 1899-12-30 is the value for no usable date. A bad time with a good date falls back to
    // midnight of that day.
    for (const auto& c : cases) EXPECT_EQ(format_iso_date(fat_date_time(c.date, c.time)), c.expected) << c.date;
}

}  // namespace
}  // namespace tallowin::testing
