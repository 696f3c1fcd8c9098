// The deep scan of exFAT volumes: the old folder tree that an earlier file
// system left in the clusters, on composed volumes and on a volume that
// mkfs.exfat quick-formatted after exfat-fuse had filled it.
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/deep_scan.h"
#include "commands/file_dispatch.h"
#include "commands/scan_command.h"
#include "exfat/exfat_deep.h"
#include "exfat_test_support.h"
#include "support/manifest.h"

namespace tallowin::testing {
namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() : path_(fs::temp_directory_path() / ("tallowin-exfat-deep-" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

ExfatSet file_set(std::u16string name, uint32_t first, uint64_t size, bool deleted = true) {
    ExfatSet set;
    set.name = std::move(name);
    set.first_cluster = first;
    set.size = size;
    set.deleted = deleted;
    return set;
}

ExfatSet folder_set(std::u16string name, uint32_t first, uint32_t clusters, bool deleted = false) {
    ExfatSet set = file_set(std::move(name), first, clusters * uint64_t{4096}, deleted);
    set.folder = true;
    return set;
}

// The normal scan of a composed volume, then the exFAT searcher over one
// deep pass and its finish.
struct DeepScanned : ExfatScanned {
    DeepClaims claims;
    int32_t found_by_scan = 0;

    explicit DeepScanned(const ExfatImageBuilder& builder) : ExfatScanned(builder) {
        found_by_scan = session.FoundCount;
        auto searcher = make_exfat_deep_searcher(session);
        if (!searcher) return;
        DeepSearcher* searchers[] = {searcher.get()};
        run_deep_pass(session, searchers, session.current_drive().total_bytes);
        searcher->finish(session, claims);
    }
    // Every finding by "PATH|NAME".
    std::map<std::string, const FileInfo*> by_path() const {
        std::map<std::string, const FileInfo*> found;
        for (int32_t i = 0; i < session.FoundCount; ++i) {
            const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
            found[file.path.str() + "|" + file.name.str()] = &file;
        }
        return found;
    }
};

TEST(ExfatDeep, TheOldTreeComesBackFromTheSetsItsFolderClustersHold) {
    ExfatImageBuilder builder;
    const uint32_t root = builder.root_cluster();
    // The current volume: a deleted folder the scan walks and lists.
    builder.put_set(root, 3, folder_set(u"Trash", 30, 1, true));
    builder.put_set(30, 0, file_set(u"trashed.txt", 31, 100));
    // Two old folders side by side whose sets the old root held; the first
    // ends before the second begins.
    int slot = builder.put_set(40, 0, file_set(u"gone.txt", 60, 5000));
    slot = builder.put_set(40, slot, file_set(u"kept.txt", 62, 100, false));
    builder.put_set(40, slot, folder_set(u"Sub", 44, 2));
    slot = builder.put_set(41, 0, file_set(u"taken.bin", 80, 4096));
    ExfatSet chained = file_set(u"chained.bin", 90, 3 * 4096);
    chained.no_fat_chain = false;
    builder.put_set(41, slot, chained);
    // The current FAT has a chain from its first cluster elsewhere: a
    // current file's, not the old one's.
    builder.chain({90, 95, 96});
    builder.set_used(80, 1);
    // Sub spans two clusters: its first is full.
    builder.put_set(44, 0, file_set(u"a.txt", 70, 10));
    builder.fill_unused(44, 3, 128);
    builder.put_set(45, 0, file_set(u"b.txt", 71, 10, false));
    // Sets in a cluster the current volume uses are its content now.
    builder.put_set(50, 0, file_set(u"in use.txt", 72, 10));
    builder.set_used(50, 1);
    const auto gone = pattern_bytes(5000, 7);
    builder.put_content(60, gone);
    const auto chained_content = pattern_bytes(3 * 4096, 8);
    builder.put_content(90, chained_content);

    DeepScanned scan(builder);
    ASSERT_TRUE(scan.ok);
    ASSERT_EQ(scan.found_by_scan, 1);
    const auto found = scan.by_path();
    struct Expected {
        const char* key;
        int status;
    };
    const Expected expected[] = {
        {"C:\\Trash\\|trashed.txt", 100},
        {"C:\\Old volume\\Lost folder 1\\|gone.txt", 100},
        {"C:\\Old volume\\Lost folder 1\\|kept.txt", 100},
        {"C:\\Old volume\\Lost folder 1\\Sub\\|a.txt", 100},
        {"C:\\Old volume\\Lost folder 1\\Sub\\|b.txt", 100},
        {"C:\\Old volume\\Lost folder 2\\|taken.bin", 0},
        // Its chain went with the old FAT: the run from its first cluster is a guess.
        {"C:\\Old volume\\Lost folder 2\\|chained.bin", 66},
    };
    EXPECT_EQ(found.size(), std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        const auto at = found.find(e.key);
        ASSERT_NE(at, found.end());
        EXPECT_EQ(at->second->status, e.status);
        const bool old = at->second->path.str().starts_with("C:\\Old volume\\");
        EXPECT_EQ(at->second->origin, old ? FindingOrigin::old_folder : FindingOrigin::deleted_folder);
    }

    TempFolder target;
    FileInfo copy = *found.at("C:\\Old volume\\Lost folder 1\\|gone.txt");
    EXPECT_TRUE(recover_to_place(scan.session, copy, (target.path() / "gone.txt").string()).done_whole());
    EXPECT_EQ(file_sha256(target.path() / "gone.txt"), sha256_hex(gone));
    copy = *found.at("C:\\Old volume\\Lost folder 2\\|chained.bin");
    EXPECT_TRUE(recover_to_place(scan.session, copy, (target.path() / "chained.bin").string()).done_whole());
    EXPECT_EQ(file_sha256(target.path() / "chained.bin"), sha256_hex(chained_content));

    // What the carver after this searcher must leave alone.
    const auto cluster_claimed = [&](uint32_t cluster) {
        return scan.claims.overlaps(builder.cluster_offset(cluster), builder.cluster_bytes());
    };
    EXPECT_TRUE(scan.claims.overlaps(0, 512));  // the boot region
    EXPECT_TRUE(cluster_claimed(root));          // in use
    EXPECT_TRUE(cluster_claimed(31));            // the scan's finding
    EXPECT_TRUE(cluster_claimed(61));            // an old finding's
    EXPECT_FALSE(cluster_claimed(100));          // nobody's
}

TEST(ExfatDeep, FoldersInsideEachOtherAndASetAcrossTheEndOfABlockAreListed) {
    // A volume past the deep pass's first block, a cluster that ends where
    // the block does.
    ExfatImageBuilder builder(ExfatGeometry{.cluster_count = 1400});
    const auto last_of_block = static_cast<uint32_t>(2 + (kDeepBlockBytes - builder.cluster_offset(2)) / 4096 - 1);
    ASSERT_EQ(builder.cluster_offset(last_of_block + 1), kDeepBlockBytes);
    builder.fill_unused(last_of_block, 0, 126);
    builder.put_set(last_of_block, 126, file_set(u"across the block's end.txt", 600, 10));
    // Two folders, each naming the other.
    int slot = builder.put_set(100, 0, folder_set(u"Y", 101, 1));
    builder.put_set(100, slot, file_set(u"x.txt", 610, 10));
    slot = builder.put_set(101, 0, folder_set(u"X", 100, 1));
    builder.put_set(101, slot, file_set(u"y.txt", 611, 10));

    DeepScanned scan(builder);
    ASSERT_TRUE(scan.ok);
    const auto found = scan.by_path();
    EXPECT_EQ(found.size(), 3u);
    EXPECT_TRUE(found.contains("C:\\Old volume\\Lost folder 1\\|across the block's end.txt"));
    // The loop is cut where it is first met: Y, the first folder named, hangs
    // under the old volume.
    EXPECT_TRUE(found.contains("C:\\Old volume\\Y\\|y.txt"));
    EXPECT_TRUE(found.contains("C:\\Old volume\\Y\\X\\|x.txt"));
}

TEST(ExfatDeep, AFoldersLaterClustersElsewhereAreJoinedByTheSetAcrossTheirBoundary) {
    ExfatImageBuilder builder;
    // A folder whose second cluster lies far after its first: the last set
    // of the first has its name entry in the second.
    builder.put_set(40, 0, file_set(u"first.txt", 300, 10));
    builder.fill_unused(40, 3, 126);
    builder.put_set(40, 126, file_set(u"across.txt", 301, 10), 90);
    builder.put_set(90, 1, file_set(u"after.txt", 302, 10));
    // A folder of three clusters in reverse order, 120 then 110 then 100;
    // the set into 100 has only its file entry in 110.
    builder.put_set(120, 0, file_set(u"r1.txt", 310, 10));
    builder.fill_unused(120, 3, 126);
    builder.put_set(120, 126, file_set(u"r2 across.txt", 311, 10), 110);
    builder.put_set(110, 1, file_set(u"r3.txt", 312, 10));
    builder.fill_unused(110, 4, 127);
    builder.put_set(110, 127, file_set(u"r4 across.txt", 313, 5000), 100);
    builder.put_set(100, 2, file_set(u"r5.txt", 315, 10));
    // A decoy: a cluster that begins with a stream and a name entry whose
    // file entry is gone; neither folder's set may take it.
    builder.put_set(199, 127, file_set(u"decoy.txt", 320, 10), 200);
    builder.put_bytes(builder.cluster_offset(199) + 127 * 32, std::vector<std::byte>(32));
    builder.put_set(200, 2, file_set(u"decoy2.txt", 321, 10));
    const auto across = pattern_bytes(10, 3);
    builder.put_content(301, across);
    const auto r4 = pattern_bytes(5000, 4);
    builder.put_content(313, r4);

    DeepScanned scan(builder);
    ASSERT_TRUE(scan.ok);
    const auto found = scan.by_path();
    const char* const expected[] = {
        "C:\\Old volume\\Lost folder 1\\|first.txt",     "C:\\Old volume\\Lost folder 1\\|across.txt",
        "C:\\Old volume\\Lost folder 1\\|after.txt",     "C:\\Old volume\\Lost folder 2\\|r1.txt",
        "C:\\Old volume\\Lost folder 2\\|r2 across.txt", "C:\\Old volume\\Lost folder 2\\|r3.txt",
        "C:\\Old volume\\Lost folder 2\\|r4 across.txt", "C:\\Old volume\\Lost folder 2\\|r5.txt",
        "C:\\Old volume\\Lost folder 3\\|decoy2.txt",
    };
    EXPECT_EQ(found.size(), std::size(expected));
    for (const char* key : expected) {
        SCOPED_TRACE(key);
        const auto at = found.find(key);
        ASSERT_NE(at, found.end());
        EXPECT_EQ(at->second->status, 100);
    }
    // The sets across a boundary come back through both clusters' entries.
    TempFolder target;
    for (const auto& [key, content] : {std::pair{expected[1], &across}, std::pair{expected[6], &r4}}) {
        SCOPED_TRACE(key);
        FileInfo copy = *found.at(key);
        const fs::path out = target.path() / (std::to_string(content->size()) + ".bin");
        EXPECT_TRUE(recover_to_place(scan.session, copy, out.string()).done_whole());
        EXPECT_EQ(file_sha256(out), sha256_hex(*content));
    }
}

TEST(ExfatDeep, FoldersThatEndAlikeTakeTheNearestContinuationAfterThem) {
    // Two folders of the same names: the name entry that ends the set
    // across each one's first cluster is the same bytes in both second
    // clusters, so the checksum holds for either. Each first cluster takes
    // the nearest after it, as a folder grows.
    ExfatImageBuilder builder;
    for (const auto& [first, second, after] : {std::tuple{50u, 60u, u"p2.txt"}, std::tuple{65u, 80u, u"q2.txt"}}) {
        builder.put_set(first, 0, file_set(u"one.txt", 300, 10));
        builder.fill_unused(first, 3, 126);
        builder.put_set(first, 126, file_set(u"same.txt", 301, 10), second);
        builder.put_set(second, 1, file_set(after, 302, 10));
    }
    DeepScanned scan(builder);
    ASSERT_TRUE(scan.ok);
    const auto found = scan.by_path();
    EXPECT_EQ(found.size(), 6u);
    for (const char* key : {"C:\\Old volume\\Lost folder 1\\|same.txt", "C:\\Old volume\\Lost folder 1\\|p2.txt",
                            "C:\\Old volume\\Lost folder 2\\|same.txt", "C:\\Old volume\\Lost folder 2\\|q2.txt"})
        EXPECT_TRUE(found.contains(key)) << key;
}

// The volume that mkfs.exfat formatted over a used one: every file of the
// old tree whose folder cluster and content survive is listed in its
// folder (the root's own subfolders as lost folders: the old root was
// rewritten) and comes back byte for byte.
TEST(ExfatDeepFixture, EveryIntactFileOfTheOldTreeIsListedInItsFolderAndComesBackWhole) {
    const std::string image = "exfat/exfat_formatted.img";
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', fixture_path(image));
    ASSERT_EQ(session.DriveList[0].file_system, FileSystem::exfat);
    session.deep_scan.enabled = true;
    session.deep_scan.carve = false;
    session.CurrentDrive = 0;
    ASSERT_TRUE(scan(session));
    TempFolder target;

    // The lost folder each of the old root's folders became.
    std::map<std::string, std::string> lost_name;
    int intact = 0;
    for (const auto& row : read_manifest(fixture_path(image + ".manifest.tsv"))) {
        SCOPED_TRACE(row["folder"] + row["name"]);
        const FileInfo* match = nullptr;
        std::string lost;
        const std::string folder = row["folder"];  // "\Top\Rest\"
        const auto top_end = folder.find('\\', 1);
        for (int32_t i = 0; i < session.FoundCount; ++i) {
            const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
            const std::string path = file.path.str();
            const std::string prefix = "C:\\Old volume\\Lost folder ";
            if (file.name.str() != row["name"] || !path.starts_with(prefix) || top_end == std::string::npos) continue;
            const auto lost_end = path.find('\\', prefix.size());
            if (path.substr(lost_end) != folder.substr(top_end)) continue;
            match = &file;
            lost = path.substr(0, lost_end);
        }
        if (row["intact"] != "1") {
            EXPECT_EQ(match, nullptr);
            continue;
        }
        ++intact;
        ASSERT_NE(match, nullptr);
        const std::string top = folder.substr(0, top_end);
        const auto [known, added] = lost_name.try_emplace(top, lost);
        EXPECT_EQ(known->second, lost);
        EXPECT_EQ(match->origin, FindingOrigin::old_folder);
        EXPECT_EQ(match->size, std::stoll(row["size"]));
        EXPECT_EQ(match->status, 100);
        FileInfo copy = *match;
        const fs::path out = target.path() / ("file" + std::to_string(intact));
        EXPECT_TRUE(recover_to_place(session, copy, out.string()).done_whole());
        EXPECT_EQ(file_sha256(out), row["sha256"]);
    }
    EXPECT_GT(intact, 50);
    // Nothing else: the old folders are listed once, and the new volume
    // has no deleted file.
    EXPECT_EQ(session.FoundCount, intact);
    EXPECT_EQ(lost_name.size(), 2u);
    EXPECT_NE(lost_name["\\Photos"], lost_name["\\Docs"]);
}

// Two folders of the same names whose second clusters exfat-fuse gave
// after their first files' data: each comes back as one lost folder of all
// its files, the set across its clusters' boundary included.
TEST(ExfatDeepFixture, FoldersWhoseSecondClusterLiesElsewhereComeBackWhole) {
    const std::string image = "exfat/exfat_scattered_folders.img";
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', fixture_path(image));
    session.deep_scan.enabled = true;
    session.deep_scan.carve = false;
    session.CurrentDrive = 0;
    ASSERT_TRUE(scan(session));
    // The old folder of every content.
    std::map<std::string, std::string> folder_of;
    for (const auto& row : read_manifest(fixture_path(image + ".manifest.tsv")))
        folder_of[row["sha256"]] = row["folder"] + row["name"];
    ASSERT_EQ(folder_of.size(), 120u);
    TempFolder target;
    std::map<std::string, std::string> old_folder_of_path;  // lost folder -> old folder
    std::map<std::string, int> found;
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        FileInfo copy = session.FoundFiles[static_cast<std::size_t>(i)];
        SCOPED_TRACE(copy.path.str() + copy.name.str());
        const fs::path out = target.path() / std::to_string(i);
        EXPECT_TRUE(recover_to_place(session, copy, out.string()).done_whole());
        const auto old = folder_of.find(file_sha256(out));
        ASSERT_NE(old, folder_of.end());
        EXPECT_TRUE(old->second.ends_with("\\" + copy.name.str()));
        ++found[old->second];
        const std::string old_folder = old->second.substr(0, old->second.rfind('\\'));
        const auto [known, added] = old_folder_of_path.try_emplace(copy.path.str(), old_folder);
        EXPECT_EQ(known->second, old_folder);
    }
    EXPECT_EQ(found.size(), 120u);
    EXPECT_EQ(session.FoundCount, 120);
    EXPECT_EQ(old_folder_of_path.size(), 2u);
}

}  // namespace
}  // namespace tallowin::testing
