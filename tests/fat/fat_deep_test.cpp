// The FAT engine's deep scan: quick-formatted volumes made by mkfs.fat and
// mtools, where only the old volume's folder clusters are left, and composed
// images for the folder trees a hostile or damaged volume holds.
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/deep_scan.h"
#include "commands/file_dispatch.h"
#include "commands/scan_command.h"
#include "fat/fat_deep.h"
#include "fat/fat_folder_cluster.h"
#include "fat/fat_scan.h"
#include "fat_image_builder.h"
#include "support/manifest.h"
#include "support/recording_host.h"
#include "support/test_files.h"
#include "support/test_volume.h"

namespace tallowin::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> split_folder(const std::string& folder, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : folder) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

class FatFormattedVolumeTest : public ::testing::TestWithParam<std::string> {};

// Every file of the old volume whose folder's first cluster survives is
// listed with its name, in its folder below "Old volume" (or, for a tree
// deleted before the format, below "Lost folder N"), the top folder named
// from a surviving cluster of the old root or "Lost folder N"; every intact
// one comes back byte for byte. The normal scan lists none of them.
TEST_P(FatFormattedVolumeTest, TheOldFolderTreeComesBack) {
    const std::string image = fixture_path("fat/" + GetParam());
    {
        RecordingHost host;
        Session session(host);
        add_file_drive(session, 'c', image);
        run_scan_command(session);
        EXPECT_EQ(session.FoundCount, 0);
    }
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', image);
    session.deep_scan.enabled = true;
    session.deep_scan.carve = false;
    run_scan_command(session);
    std::multimap<std::string, FileInfo*> by_name;
    for (FileInfo& file : session.findings()) by_name.emplace(file.name.str(), &file);

    const RecoveryTarget target("format");
    session.target_folder = target.folder.string();
    std::map<std::string, std::string> top_listed_as;  // the old top folder -> its name in the listing
    std::set<const FileInfo*> matched;
    std::size_t surviving = 0;
    for (const auto& row : read_manifest(image + ".manifest.tsv")) {
        SCOPED_TRACE(row["folder"] + row["name"]);
        const std::vector<std::string> old_parts = split_folder(row["folder"], '/');
        const FileInfo* found = nullptr;
        for (auto [at, end] = by_name.equal_range(row["name"]); at != end; ++at) {
            const std::vector<std::string> parts = split_folder(at->second->path.str(), '\\');
            // "C:", then "Old volume" for an earlier file system's tree, then the top folder.
            const std::size_t top = row["kind"] == "old" ? 2 : 1;
            if (old_parts.empty() || parts.size() != top + old_parts.size()) continue;
            if (!std::equal(old_parts.begin() + 1, old_parts.end(), parts.begin() + static_cast<long>(top) + 1)) continue;
            if (row["kind"] == "old" && parts[1] != "Old volume") continue;
            const auto [known, fresh] = top_listed_as.emplace(old_parts[0], parts[top]);
            if (!fresh && known->second != parts[top]) continue;
            EXPECT_TRUE(parts[top] == old_parts[0] || std::regex_match(parts[top], std::regex("Lost folder [0-9]+")))
                << parts[top];
            found = at->second;
        }
        if (row["folder_survives"] != "1") {
            if (found) matched.insert(found);
            continue;
        }
        ++surviving;
        ASSERT_NE(found, nullptr) << "not listed";
        matched.insert(found);
        EXPECT_EQ(found->size, std::stoll(row["size"]));
        EXPECT_EQ(found->origin, row["kind"] == "old" ? FindingOrigin::old_folder : FindingOrigin::orphan);
        if (row["intact"] != "1") continue;
        EXPECT_EQ(found->status, 100);
        const FileOutcome outcome = undelete_file(session, *const_cast<FileInfo*>(found), false);
        EXPECT_TRUE(outcome.done_whole());
        EXPECT_EQ(sha256_hex(read_file(outcome.target)), row["sha256"]);
    }
    EXPECT_GT(surviving, 20u);
    // The old root's second cluster, which held Music's entry, survives the
    // format of the FAT32 volume: the folder keeps its name.
    if (GetParam() == "format32.img") {
        EXPECT_EQ(top_listed_as["Music"], "Music");
    }
    for (const FileInfo& file : session.findings())
        EXPECT_TRUE(matched.contains(&file)) << "not in the manifest: " << file.path.str() << file.name.str();
}

INSTANTIATE_TEST_SUITE_P(Images, FatFormattedVolumeTest, ::testing::Values("format16.img", "format32.img"),
                         [](const auto& info) { return info.param.substr(0, info.param.find('.')); });

// A FAT16 volume of 2 KiB clusters, 4108 of them: cluster 2033 lies across
// the deep pass's first 4 MiB boundary.
FatGeometry two_k_clusters() { return FatGeometry{.spc = 4, .fat_sectors = 17, .total_sectors = 16500}; }

std::string name83(const std::string& name, const std::string& extension = "") {
    return (name + std::string(8 - name.size(), ' ')) + (extension + std::string(3 - extension.size(), ' '));
}

ShortEntry file_entry(const std::string& name, uint32_t first, uint32_t size, bool deleted) {
    ShortEntry entry{name83(name, "TXT"), 0x20, first, size};
    entry.deleted = deleted;
    return entry;
}

ShortEntry folder_entry(const std::string& name, uint32_t first) {
    return ShortEntry{name83(name), fat_dir::kAttrDirectory, first, 0};
}

struct DeepScanned {
    RecordingHost host;
    Session session{host};

    explicit DeepScanned(const FatImageBuilder& builder) {
        add_memory_drive(session, 'c', builder.image());
        session.CurrentDrive = 0;
        session.deep_scan.carve = false;
        if (scan_fat(session)) deep_scan_drive(session);
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> rows;
        for (const FileInfo& file : session.findings())
            rows.push_back(file.path.str() + file.name.str() + " " + std::string(finding_origin_name(file.origin)));
        return rows;
    }
};

// A folder cluster whose ".." names a cluster that holds no folder (or the
// root) has no parent to be found: it is a lost folder, an earlier file
// system's when it holds entries in use, else an orphan of this one.
TEST(FatDeep, AFolderWhoseParentIsGoneIsALostFolder) {
    struct Case {
        const char* what;
        uint32_t parent;
        bool deleted;
        std::vector<std::string> listed;
    };
    for (const Case& c : {
             Case{"parent gone, entries in use", 900, false, {"C:\\Old volume\\Lost folder 1\\KEEP.TXT old folder"}},
             Case{"parent gone, entries deleted", 900, true, {"C:\\Lost folder 1\\_EEP.TXT orphan"}},
             Case{"the root, entries in use", 0, false, {"C:\\Old volume\\Lost folder 1\\KEEP.TXT old folder"}},
             Case{"a cluster past the volume", 0x0FFFFFF0, false, {"C:\\Old volume\\Lost folder 1\\KEEP.TXT old folder"}},
         }) {
        SCOPED_TRACE(c.what);
        FatImageBuilder builder(two_k_clusters());
        builder.put_dot_entries(60, c.parent);
        builder.put_entry({60, 2}, file_entry("KEEP", 61, 100, c.deleted));
        EXPECT_EQ(DeepScanned(builder).listed(), c.listed);
    }
}

// A deleted folder's entry that names a cluster another folder took since
// does not keep the deep scan from finding that folder.
TEST(FatDeep, AFolderInAClusterADeletedEntryNamesIsStillFound) {
    FatImageBuilder builder(two_k_clusters());
    ShortEntry gone = file_entry("GONE", 60, 0, true);
    gone.name83 = name83("GONE");
    gone.attributes = fat_dir::kAttrDirectory;
    builder.put_entry({0, 0}, gone);
    builder.put_dot_entries(60, 900);  // not GONE's: its ".." names a folder that is gone
    builder.put_entry({60, 2}, file_entry("OTHER", 61, 100, true));
    EXPECT_EQ(DeepScanned(builder).listed(), (std::vector<std::string>{"C:\\Lost folder 1\\_THER.TXT orphan"}));
}

// A folder under a live folder of the current tree whose entry there is
// gone is an orphan of that tree, whatever its entries.
TEST(FatDeep, AFolderUnderALiveFolderIsAnOrphan) {
    FatImageBuilder builder(two_k_clusters());
    builder.put_entry({0, 0}, folder_entry("LIVE", 50));
    builder.chain({50});
    builder.put_dot_entries(50, 0);
    builder.put_dot_entries(60, 50);
    builder.put_entry({60, 2}, file_entry("INSIDE", 61, 100, false));
    EXPECT_EQ(DeepScanned(builder).listed(), (std::vector<std::string>{"C:\\Lost folder 1\\INSIDE.TXT orphan"}));
}

// A chain of folders far deeper than a path shows: every folder's file is
// listed once, the deepest under a path cut to its last folders, and the
// walk stays bounded (folders past its depth limit go on as lost folders).
TEST(FatDeep, AChainOfFoldersDeeperThanThePathLimit) {
    constexpr uint32_t kDepth = 300;
    FatImageBuilder builder(two_k_clusters());
    for (uint32_t i = 0; i < kDepth; ++i) {
        const uint32_t cluster = 100 + i;
        builder.put_dot_entries(cluster, i == 0 ? 0 : cluster - 1);
        builder.put_entry({cluster, 2}, file_entry("F" + std::to_string(i), 1000 + i, 10, false));
        if (i + 1 < kDepth) builder.put_entry({cluster, 3}, folder_entry("D" + std::to_string(i + 1), cluster + 1));
    }
    const DeepScanned scan(builder);
    std::set<std::string> names;
    for (const FileInfo& file : scan.session.findings()) {
        EXPECT_TRUE(names.insert(file.name.str()).second) << file.name.str();
        EXPECT_EQ(file.origin, FindingOrigin::old_folder);
        EXPECT_EQ(file.path.str().rfind("C:\\", 0), 0u);
    }
    EXPECT_EQ(names.size(), kDepth);
    for (const FileInfo& file : scan.session.findings())
        if (file.name.str() == "F299.TXT") {
            EXPECT_NE(file.path.str().find("\\D298\\D299\\"), std::string::npos);
        }
}

// A folder cluster across the deep pass's blocks is found whole; one that
// begins with a "." naming another cluster is none.
TEST(FatDeep, AFolderAcrossTwoBlocksIsFound) {
    FatImageBuilder builder(two_k_clusters());
    ASSERT_LT(builder.cluster_offset(2033), int64_t{4} << 20);
    ASSERT_GT(builder.cluster_offset(2034), int64_t{4} << 20);
    builder.put_dot_entries(2033, 0);
    // The last entry of the cluster lies in the second block.
    builder.put_entry({2033, 63}, file_entry("ACROSS", 3000, 100, false));
    for (uint32_t i = 2; i < 63; ++i) builder.put_entry({2033, i}, file_entry("E" + std::to_string(i), 3001, 10, true));
    builder.put_dot_entries(2040, 0);
    builder.put_entry({2040, 0}, ShortEntry{".          ", fat_dir::kAttrDirectory, 2041});
    builder.put_entry({2040, 2}, file_entry("NOT", 3002, 100, false));
    const DeepScanned scan(builder);
    const auto listed = scan.listed();
    EXPECT_EQ(listed.size(), 62u);
    EXPECT_EQ(listed.back(), "C:\\Old volume\\Lost folder 1\\ACROSS.TXT old folder");
}

// An earlier file system's file comes back as one run from its first
// cluster, through a cluster the current FAT gives out; its rating says
// how much of the run is free.
TEST(FatDeep, AnOldFileIsOneRunRatedByTheCurrentFat) {
    FatImageBuilder builder(two_k_clusters());
    builder.put_dot_entries(60, 0);
    builder.put_entry({60, 2}, file_entry("WHOLE", 100, 3 * 2048 - 10, false));
    builder.put_entry({60, 3}, file_entry("MET", 200, 3 * 2048 - 10, true));
    for (uint32_t c = 0; c < 3; ++c) {
        builder.fill_cluster(100 + c, std::byte('a' + c));
        builder.fill_cluster(200 + c, std::byte('x' + c));
    }
    builder.chain({201});  // a file of the current volume took the middle one
    builder.put_entry({0, 0}, file_entry("NEW", 201, 2048, false));
    // The free-cluster walk of a deleted file would pass over 101 here.
    builder.set_fat(101, 0xFFFF);
    builder.put_entry({0, 1}, file_entry("NEWER", 101, 2048, false));
    DeepScanned scan(builder);
    ASSERT_EQ(scan.listed(), (std::vector<std::string>{"C:\\Old volume\\Lost folder 1\\WHOLE.TXT old folder",
                                                       "C:\\Old volume\\Lost folder 1\\_ET.TXT old folder"}));
    const RecoveryTarget target("oldrun");
    scan.session.target_folder = target.folder.string();
    for (FileInfo& file : scan.session.findings()) {
        EXPECT_EQ(file.status, 33);  // the first of three clusters free
        const FileOutcome outcome = undelete_file(scan.session, file, false);
        const std::vector<std::byte> got = read_file(outcome.target);
        ASSERT_EQ(got.size(), 3u * 2048 - 10);
        const char first = file.first_cluster == 100 ? 'a' : 'x';
        for (std::size_t i = 0; i < got.size(); i += 2048) EXPECT_EQ(got[i], std::byte(first + i / 2048));
    }
}

// What the carver after the FAT searcher must leave alone: the volume's
// structures, the clusters the FAT gives out, and the findings' runs.
TEST(FatDeep, ClaimsTheCurrentVolumeAndTheFindings) {
    FatImageBuilder builder(two_k_clusters());
    builder.put_entry({0, 0}, file_entry("LIVE", 40, 2 * 2048, false));
    builder.chain({40, 41});
    builder.put_entry({0, 1}, file_entry("GONE", 50, 100, true));
    builder.put_dot_entries(60, 0);
    builder.put_entry({60, 2}, file_entry("OLD", 70, 3 * 2048, false));
    RecordingHost host;
    Session session(host);
    add_memory_drive(session, 'c', builder.image());
    session.CurrentDrive = 0;
    ASSERT_TRUE(scan_fat(session));
    const std::unique_ptr<DeepSearcher> searcher = make_fat_deep_searcher(session);
    ASSERT_NE(searcher, nullptr);
    DeepSearcher* const order[] = {searcher.get()};
    run_deep_pass(session, order, static_cast<int64_t>(builder.bytes().size()));
    DeepClaims claims;
    searcher->finish(session, claims);
    ASSERT_EQ(session.FoundCount, 2);
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const ByteRange& range : claims.ranges()) ranges.emplace_back(range.offset, range.end());
    const auto at = [&](uint32_t c) { return builder.cluster_offset(c); };
    EXPECT_EQ(ranges, (std::vector<std::pair<int64_t, int64_t>>{
                          {0, at(2)}, {at(40), at(42)}, {at(50), at(51)}, {at(70), at(73)}}));
}

// 512-byte clusters: sixteen entries each, so a few files fill one.
FatGeometry small_clusters() { return FatGeometry{}; }

// A folder's files written one after another from the slot after its "."
// and "..", into `clusters` in turn: each name a long one of two pieces
// ("picture number K.jpg"), or of three where `crossing` holds K ("the
// picture that crosses K.jpg"), so that its pieces run on past a cluster's
// end. Content 10 bytes at cluster 1000 + K.
void put_folder_files(FatImageBuilder& builder, std::vector<uint32_t> clusters, int count, std::set<int> crossing,
                      bool deleted = false, uint32_t size = 10) {
    Slot slot{clusters.front(), 2};
    const std::vector<uint32_t> rest(clusters.begin() + 1, clusters.end());
    std::size_t used = 0;  // of `rest`, where put_file moved on
    for (int k = 0; k < count; ++k) {
        const std::string name = crossing.contains(k) ? "the picture that crosses " + std::to_string(k) + ".jpg"
                                                      : "picture number " + std::to_string(k) + ".jpg";
        ShortEntry entry{name83("P" + std::to_string(k), "JPG"), 0x20, 1000 + static_cast<uint32_t>(k), size};
        entry.deleted = deleted;
        const std::vector<uint32_t> next(rest.begin() + static_cast<long>(used), rest.end());
        const Slot after = builder.put_file(slot, std::u16string(name.begin(), name.end()), entry, next);
        for (std::size_t i = 0; i < next.size(); ++i)
            if (after.cluster == next[i]) used += i + 1;
        slot = after;
    }
}

std::vector<std::string> names_in(const DeepScanned& scan, const std::string& folder) {
    std::vector<std::string> names;
    for (const FileInfo& file : scan.session.findings())
        if (file.path.str() == folder) names.push_back(file.name.str());
    return names;
}

std::vector<std::string> picture_names(int count, std::set<int> crossing) {
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k)
        names.push_back(crossing.contains(k) ? "the picture that crosses " + std::to_string(k) + ".jpg"
                                             : "picture number " + std::to_string(k) + ".jpg");
    return names;
}

// After a quick format a folder's chain is gone; its later clusters lie
// wherever the volume gave them out. A long name whose pieces run from the
// end of one cluster into the start of another (ordinals falling across,
// the checksum of the short entry there) joins them: the folder's files are
// listed in order, the one across whole, in any order of the clusters.
TEST(FatDeep, AFolderIsJoinedAcrossItsClustersByLongNames) {
    struct Case {
        const char* what;
        std::vector<uint32_t> clusters;  // the folder's, in its order
        int files;
        std::set<int> crossing;
    };
    // Four names of three entries after "." and ".." fill fourteen slots;
    // the fifth file's three pieces leave two in the first cluster.
    for (const Case& c : {
             Case{"the second cluster after content", {60, 300}, 8, {4}},
             Case{"the second cluster before the first", {300, 60}, 8, {4}},
             Case{"three clusters in scrambled order", {300, 100, 200}, 12, {4, 9}},
             Case{"the short entry alone in the next cluster", {60, 300}, 8, {}},
         }) {
        SCOPED_TRACE(c.what);
        FatImageBuilder builder(small_clusters());
        builder.put_dot_entries(c.clusters.front(), 0);
        put_folder_files(builder, c.clusters, c.files, c.crossing);
        for (uint32_t k = 0; k < 12; ++k) builder.fill_cluster(1000 + k, std::byte{0x77});
        const DeepScanned scan(builder);
        EXPECT_EQ(names_in(scan, "C:\\Old volume\\Lost folder 1\\"), picture_names(c.files, c.crossing));
        EXPECT_EQ(scan.session.FoundCount, c.files);
    }
}

// Folders that hold the same names (copies of one folder) leave the same
// name open at the same place: as many later clusters as first ones are
// paired in position order; when one is missing, nothing tells which goes
// with which, and every later cluster is a lost folder of its own.
TEST(FatDeep, FoldersOfTheSameNamesArePairedInPositionOrder) {
    for (const bool one_missing : {false, true}) {
        SCOPED_TRACE(one_missing ? "one later cluster missing" : "as many later clusters as first ones");
        FatImageBuilder builder(small_clusters());
        for (uint32_t i = 0; i < 3; ++i) {
            builder.put_dot_entries(60 + i, 0);
            put_folder_files(builder, {60 + i, 300 + 10 * i}, 8, {4}, false, 100 + i);
        }
        if (one_missing) builder.fill_cluster(310, std::byte{0});
        const DeepScanned scan(builder);
        std::map<std::string, std::set<int64_t>> sizes;  // folder -> the sizes of its files
        std::map<std::string, int> files;
        for (const FileInfo& file : scan.session.findings()) {
            sizes[file.path.str()].insert(file.size);
            ++files[file.path.str()];
        }
        for (const auto& [folder, in_it] : sizes) EXPECT_EQ(in_it.size(), 1u) << folder;
        if (!one_missing) {
            EXPECT_EQ(files, (std::map<std::string, int>{{"C:\\Old volume\\Lost folder 1\\", 8},
                                                         {"C:\\Old volume\\Lost folder 2\\", 8},
                                                         {"C:\\Old volume\\Lost folder 3\\", 8}}));
        } else {
            EXPECT_EQ(files.size(), 5u);
            EXPECT_EQ(scan.session.FoundCount, 3 * 4 + 2 * 4);
        }
    }
}

// A later cluster that nothing links to its folder (the boundary falls
// between two files, or the name across fails its checks) is a lost folder
// of its own, its files under their names; the first cluster keeps its
// own. A later cluster of deleted entries only is an orphan of the
// current volume.
TEST(FatDeep, ALaterClusterWithoutProofIsALostFolderOfItsOwn) {
    struct Case {
        const char* what;
        bool deleted;
        std::function<void(FatImageBuilder&)> spoil;
        std::string second_folder;
        std::vector<std::string> second;  // the later cluster's names
    };
    // The name across begins in the first cluster: in the later one its 8.3 name stands for it.
    const std::vector<std::string> rest = {"P4.JPG", "picture number 5.jpg", "picture number 6.jpg",
                                           "picture number 7.jpg"};
    const auto piece = [](FatImageBuilder& b, Slot slot) { return b.entry_bytes(slot); };
    for (const Case& c : {
             Case{"another checksum", false,
                  [&](FatImageBuilder& b) { piece(b, {300, 0})[fat_lfn::kChecksum] ^= std::byte{1}; },
                  "C:\\Old volume\\Lost folder 2\\", rest},
             Case{"the ordinal does not follow", false,
                  [&](FatImageBuilder& b) { piece(b, {300, 0})[0] = std::byte{2}; },
                  "C:\\Old volume\\Lost folder 2\\", rest},
             Case{"the later cluster's names deleted", true, [](FatImageBuilder&) {}, "C:\\Lost folder 1\\",
                  {"_4.JPG", "picture number 5.jpg", "picture number 6.jpg", "picture number 7.jpg"}},
         }) {
        SCOPED_TRACE(c.what);
        FatImageBuilder builder(small_clusters());
        builder.put_dot_entries(60, 0);
        put_folder_files(builder, {60, 300}, 8, {4}, c.deleted);
        if (!c.deleted) c.spoil(builder);
        if (c.deleted) {
            // The first cluster's files are live ones: only the later cluster is deleted.
            builder.put_dot_entries(60, 0);
            put_folder_files(builder, {60}, 4, {});
        }
        const DeepScanned scan(builder);
        std::vector<std::string> first = picture_names(4, {});
        EXPECT_EQ(names_in(scan, "C:\\Old volume\\Lost folder 1\\"), first);
        EXPECT_EQ(names_in(scan, c.second_folder), c.second);
    }
}

// File content in free clusters is never taken for a folder's later
// cluster: text (upper case too, with digits and blanks), zeros, the 0xE5
// a wipe leaves, random bytes. A real later cluster next to them is.
TEST(FatDeep, ContentIsNeverALaterFolderCluster) {
    std::vector<std::byte> random(4096);
    uint32_t state = 2463534242u;
    for (std::byte& b : random) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = std::byte(state & 0xFF);
    }
    const std::string prose = "The trip went north along the coast; 12 pictures a day, more on the 3rd. ";
    const std::string shouting = "HOLIDAY 2019  DAY 1  BEACH 0012  DAY 2  HILLS 0400  ";
    const auto repeated = [](const std::string& text) {
        std::vector<std::byte> bytes;
        while (bytes.size() < 4096) bytes.push_back(std::byte(text[bytes.size() % text.size()]));
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::byte> bytes;
    };
    for (const Case& c : {
             Case{"text", repeated(prose)},
             Case{"upper-case text", repeated(shouting)},
             Case{"zeros", std::vector<std::byte>(4096)},
             Case{"0xE5", std::vector<std::byte>(4096, std::byte{0xE5})},
             Case{"random bytes", random},
         }) {
        SCOPED_TRACE(c.what);
        for (const std::size_t size : {std::size_t{512}, std::size_t{4096}})
            EXPECT_FALSE(later_folder_cluster(Bytes(c.bytes).first(size), 4000, 2000000));
        FatImageBuilder builder(small_clusters());
        for (uint32_t cluster = 100; cluster < 108; ++cluster)
            std::memcpy(builder.bytes().data() + builder.cluster_offset(cluster),
                        c.bytes.data() + (cluster - 100) * 512, 512);
        EXPECT_TRUE(DeepScanned(builder).listed().empty());
    }
    FatImageBuilder builder(small_clusters());
    Slot slot{300, 0};
    for (const char* name : {"P1      JPG", "P2      JPG"})
        slot = builder.put_file(slot, u"picture number 1.jpg", ShortEntry{name, 0x20, 1000, 10});
    const Bytes later = Bytes(builder.bytes()).subspan(static_cast<std::size_t>(builder.cluster_offset(300)), 512);
    const auto found = later_folder_cluster(later, 4000, 2000000);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->in_use);
    // A first cluster past the volume, or a size past it, is no entry of it.
    EXPECT_FALSE(later_folder_cluster(later, 1000, 2000000));
    EXPECT_FALSE(later_folder_cluster(later, 4000, 9));
}

}  // namespace
}  // namespace tallowin::testing
