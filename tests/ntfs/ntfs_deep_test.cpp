// The deep scan of a quick-formatted NTFS volume: the old MFT's records found
// in the clusters, their folder tree rebuilt under "Old volume", their
// content rated against the new volume and recovered byte for byte.
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "commands/deep_scan.h"
#include "commands/memory_recovery.h"
#include "commands/scan_command.h"
#include "core/deep_search.h"
#include "ntfs/ntfs_deep.h"
#include "ntfs/ntfs_path.h"
#include "ntfs_test_support.h"
#include "support/manifest.h"

namespace tallowin::testing {
namespace {

std::vector<FileInfo> old_records(const Session& session) {
    std::vector<FileInfo> found;
    for (const FileInfo& file : session.findings())
        if (file.origin == FindingOrigin::old_record) found.push_back(file);
    return found;
}

// Scans drive C with the deep pass, the carver left out.
void deep_scan(Session& session) {
    session.deep_scan.enabled = true;
    session.deep_scan.carve = false;
    ASSERT_TRUE(scan(session));
}

// "C:\Old volume\Docs\" + "a.txt" -> finding
std::map<std::string, FileInfo> by_path(const Session& session) {
    std::map<std::string, FileInfo> found;
    for (const FileInfo& file : old_records(session)) found[file.path.str() + file.name.str()] = file;
    return found;
}

class NtfsDeepFixtureTest : public ::testing::TestWithParam<std::string> {};

// Every file of the old volume whose record and clusters the image still
// holds untouched comes back byte for byte under its old name and folder,
// rated intact; the preview's recovery into memory takes the same path.
// Whatever the new volume (or a later file of the old one) took is not
// rated intact.
TEST_P(NtfsDeepFixtureTest, IntactFilesComeBackAndTakenOnesAreNotRatedIntact) {
    RecordingHost host;
    Session session(host);
    add_file_drive(session, 'c', fixture_path("ntfs/" + GetParam()));
    deep_scan(session);
    // (record, name) -> finding
    std::map<std::pair<int32_t, std::string>, FileInfo> found;
    for (const FileInfo& file : old_records(session)) found[{file.entry_id, file.name.str()}] = file;
    int intact = 0;
    for (const ManifestRow& row : read_manifest(fixture_path("ntfs/" + GetParam() + ".manifest.tsv"))) {
        const std::string folder = "C:\\Old volume" + row["folder"];
        SCOPED_TRACE(folder + row["name"]);
        const auto file = found.find({std::stoi(row["record"]), row["name"]});
        if (row["intact"] != "1") {
            if (file != found.end()) {
                EXPECT_LT(file->second.status, status::kVeryGood);
            }
            continue;
        }
        ASSERT_NE(file, found.end());
        // After the format its folder's record may lie where the grown
        // current MFT took it: the file then hangs in a lost folder.
        if (file->second.path.str() != folder) {
            EXPECT_NE(GetParam(), "formatted.img");
            EXPECT_TRUE(file->second.path.str().starts_with("C:\\Old volume\\Lost folder ")) << file->second.path.str();
        }
        EXPECT_EQ(file->second.status, status::kVeryGood);
        EXPECT_EQ(file->second.size, std::stoll(row["size"]));
        const auto bytes = recover_to_memory(session, file->second, int64_t{1} << 24);
        ASSERT_TRUE(bytes.has_value()) << row["kind"];
        EXPECT_EQ(sha256_hex(*bytes), row["sha256"]) << row["kind"];
        ++intact;
    }
    EXPECT_GT(intact, 0);
    // The old tree hangs under one folder of the drive's table.
    int old_roots = 0;
    const DriveInfo& drive = session.current_drive();
    for (int32_t i = 0; i < drive.folder_count; ++i) {
        const FolderInfo& folder = drive.folders[static_cast<std::size_t>(i)];
        if (folder.parent_id == kRootFolderId && folder.name.str() == "Old volume") ++old_roots;
    }
    EXPECT_EQ(old_roots, 1);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsDeepFixtureTest, ::testing::Values("formatted.img", "reused.img"));

// ---------------------------------------------------------------- composed

// A current volume of 256 clusters whose MFT lies at clusters 4 to 19; the
// old records are written into clusters past it, four to a cluster.
struct OldRecords {
    NtfsImageBuilder builder;
    ByteVector image;
    OldRecords() { image = builder.build(); }

    // The old record `number` in slot `slot` (of four) of cluster `lcn`.
    void put(int64_t lcn, int slot, const RecordPlan& plan, int32_t number) {
        const ByteVector bytes = builder.record_bytes(plan, number);
        std::memcpy(image.data() + lcn * builder.cluster_size() + slot * builder.record_size(), bytes.data(), bytes.size());
    }
    static RecordPlan folder(int32_t parent, std::u16string_view name) {
        RecordPlan plan;
        plan.in_use().directory().times(kCreated, kChanged).file_name(parent, name);
        return plan;
    }
    static RecordPlan file(int32_t parent, std::u16string_view name, std::string_view content, uint64_t lsn = 1) {
        RecordPlan plan;
        plan.in_use().times(kCreated, kChanged).file_name(parent, name).resident_data(bytes_of(content));
        plan.log_sequence = lsn;
        return plan;
    }
};

struct DeepRun {
    explicit DeepRun(const ByteVector& image) : drive(image) { deep_scan(drive.session); }
    NtfsDrive drive;
    std::map<std::string, FileInfo> found() const { return by_path(drive.session); }
    std::string content(const FileInfo& file) {
        const auto bytes = recover_to_memory(drive.session, file);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : "<none>";
    }
};

// A record is believed only when every check holds: a torn one (a block's
// last word not the update sequence number), one whose number cannot fit
// the volume, one whose attributes run past the end marker's place and a
// sound one beside them.
TEST(NtfsDeepRecords, OnlySoundRecordsBecomeFindings) {
    OldRecords old;
    old.put(100, 0, OldRecords::file(5, u"sound.txt", "sound"), 40);
    old.put(100, 1, OldRecords::file(5, u"torn.txt", "torn"), 41);
    old.image[100 * 4096 + 1024 + 510] ^= std::byte{0xFF};  // the first block's fix-up word
    old.put(100, 2, OldRecords::file(5, u"huge.txt", "huge"), 42);
    write_le<uint32_t>(old.image, 100 * 4096 + 2048 + 0x2C, 4096 * 256 / 1024);  // one past the last that fits
    old.put(100, 3, OldRecords::file(5, u"overrun.txt", "overrun"), 43);
    write_le<uint32_t>(old.image, 100 * 4096 + 3072 + 0x18, 0x40);  // bytes in use before the first attribute
    DeepRun run(old.image);
    const auto found = run.found();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(found.contains("C:\\Old volume\\sound.txt"));
    EXPECT_EQ(run.content(found.at("C:\\Old volume\\sound.txt")), "sound");
}

// Two copies of one record (an old mirror, a record moved): the one changed
// last wins wherever it lies, by its $LogFile sequence number, or by its
// record change time where both numbers are 0 (ntfs-3g keeps no log); its
// content is what comes back.
TEST(NtfsDeepRecords, TheCopyChangedLastWins) {
    struct Case {
        uint64_t first_lsn;
        int64_t first_changed;
        uint64_t second_lsn;
        int64_t second_changed;
        bool first_wins;
    };
    for (const Case& c : {Case{900, kCreated, 100, kChanged, true}, Case{100, kChanged, 900, kCreated, false},
                          Case{0, kChanged, 0, kCreated, true}, Case{0, kCreated, 0, kChanged, false}}) {
        SCOPED_TRACE(std::to_string(c.first_lsn) + " " + std::to_string(c.first_changed));
        OldRecords old;
        const auto copy = [](std::u16string_view name, std::string_view content, uint64_t lsn, int64_t changed) {
            RecordPlan plan;
            plan.in_use().times(kCreated, kCreated, changed).file_name(5, name).resident_data(bytes_of(content));
            plan.log_sequence = lsn;
            return plan;
        };
        old.put(100, 0, copy(c.first_wins ? u"new.txt" : u"old.txt", c.first_wins ? "new" : "old", c.first_lsn,
                             c.first_changed), 50);
        old.put(200, 3, copy(c.first_wins ? u"old.txt" : u"new.txt", c.first_wins ? "old" : "new", c.second_lsn,
                             c.second_changed), 50);
        DeepRun run(old.image);
        const auto found = run.found();
        ASSERT_EQ(found.size(), 1u);
        ASSERT_TRUE(found.contains("C:\\Old volume\\new.txt"));
        EXPECT_EQ(run.content(found.at("C:\\Old volume\\new.txt")), "new");
    }
}

// Paths from parent references: a missing parent becomes "Lost folder N"
// (one for all its children), a loop and a chain deeper than the path limit
// are cut into a lost folder, and nothing hangs or runs away.
TEST(NtfsDeepRecords, MissingParentsLoopsAndDeepChainsEndInLostFolders) {
    OldRecords old;
    old.put(100, 0, OldRecords::folder(5, u"Docs"), 30);
    old.put(100, 1, OldRecords::file(30, u"in_docs.txt", "docs"), 31);
    old.put(100, 2, OldRecords::file(77, u"orphan1.txt", "o1"), 32);  // record 77 was never found
    old.put(100, 3, OldRecords::file(77, u"orphan2.txt", "o2"), 33);
    old.put(101, 0, OldRecords::folder(35, u"LoopA"), 34);             // 34 -> 35 -> 34
    old.put(101, 1, OldRecords::folder(34, u"LoopB"), 35);
    old.put(101, 2, OldRecords::file(34, u"looped.txt", "loop"), 36);
    // 30 folders, each in the one before, the first in the root.
    for (int i = 0; i < 30; ++i)
        old.put(110 + i / 4, i % 4, OldRecords::folder(i == 0 ? 5 : 100 + i - 1, u"d" + std::u16string(1, u'a' + i % 26)),
                100 + i);
    old.put(120, 0, OldRecords::file(129, u"deep.txt", "deep"), 200);
    DeepRun run(old.image);
    const auto found = run.found();
    ASSERT_EQ(found.size(), 5u);
    EXPECT_TRUE(found.contains("C:\\Old volume\\Docs\\in_docs.txt"));
    std::map<std::string, std::string> folder_of;
    for (const auto& [key, file] : found) folder_of[file.name.str()] = file.path.str();
    EXPECT_EQ(folder_of["orphan1.txt"], folder_of["orphan2.txt"]);
    EXPECT_TRUE(folder_of["orphan1.txt"].starts_with("C:\\Old volume\\Lost folder ")) << folder_of["orphan1.txt"];
    EXPECT_TRUE(folder_of["looped.txt"].starts_with("C:\\Old volume\\Lost folder ")) << folder_of["looped.txt"];
    EXPECT_TRUE(folder_of["looped.txt"].ends_with("\\LoopA\\")) << folder_of["looped.txt"];
    // The deep chain: the first folders under the old root, the rest under a
    // lost folder, every folder in the drive's table once.
    const std::string deep = folder_of["deep.txt"];
    EXPECT_TRUE(deep.starts_with("C:\\Old volume\\Lost folder ")) << deep;
    EXPECT_EQ(std::count(deep.begin(), deep.end(), '\\'), 3 + 30 - kNtfsPathDepthLimit) << deep;
    std::map<int32_t, int> ids;
    const DriveInfo& drive = run.drive.session.current_drive();
    for (int32_t i = 0; i < drive.folder_count; ++i) ++ids[drive.folders[static_cast<std::size_t>(i)].id];
    for (const auto& [id, count] : ids) EXPECT_EQ(count, 1) << id;
    for (const auto& [key, file] : found) EXPECT_EQ(ids.count(file.folder_id), 1u) << key;
}

// Two old records that name the same clusters: the one changed last keeps
// them; clusters the current volume allocates count as overwritten.
TEST(NtfsDeepRecords, RatingsFollowTheCurrentBitmapAndTheNewestClaim) {
    OldRecords old;
    const auto nonresident = [&](std::u16string_view name, int64_t lcn, uint64_t lsn) {
        RecordPlan plan;
        plan.in_use().times(kCreated, kChanged).file_name(5, name).add(
            old.builder.non_resident_data({{lcn, 2}}, 8000));
        plan.log_sequence = lsn;
        return plan;
    };
    old.put(100, 0, nonresident(u"winner.bin", 150, 900), 40);
    old.put(100, 1, nonresident(u"loser.bin", 150, 100), 41);
    old.put(100, 2, nonresident(u"free.bin", 160, 100), 42);
    old.put(100, 3, nonresident(u"taken.bin", 170, 100), 43);
    old.builder.mark_used(170, 2);
    old.image = [&] {
        ByteVector records(old.image.begin() + 100 * 4096, old.image.begin() + 101 * 4096);
        ByteVector rebuilt = old.builder.build();
        std::memcpy(rebuilt.data() + 100 * 4096, records.data(), records.size());
        return rebuilt;
    }();
    DeepRun run(old.image);
    const auto found = run.found();
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found.at("C:\\Old volume\\winner.bin").status, status::kVeryGood);
    EXPECT_EQ(found.at("C:\\Old volume\\loser.bin").status, status::kOverwritten);
    EXPECT_EQ(found.at("C:\\Old volume\\free.bin").status, status::kVeryGood);
    EXPECT_EQ(found.at("C:\\Old volume\\taken.bin").status, status::kOverwritten);
}

// A finding whose record has changed since the scan (another record now
// lies there) is not recovered from whatever the place holds now.
TEST(NtfsDeepRecords, RecoveryChecksTheRecordIsStillTheOneFound) {
    OldRecords old;
    old.put(100, 0, OldRecords::file(5, u"a.txt", "first"), 40);
    DeepRun run(old.image);
    const auto found = run.found();
    ASSERT_EQ(found.size(), 1u);
    FileInfo file = found.begin()->second;
    EXPECT_EQ(run.content(file), "first");
    file.entry_sequence += 1;
    EXPECT_EQ(run.content(file), "<none>");
    file.entry_sequence -= 1;
    file.entry_offset += 1024;  // an empty slot
    EXPECT_EQ(run.content(file), "<none>");
}

}  // namespace
}  // namespace tallowin::testing

namespace tallowin::testing {
namespace {

// Records lie on 512-byte boundaries, not only on the pass's block
// boundaries: one that begins in the last sector of a block is found across
// the two blocks, once.
TEST(NtfsDeepRecords, ARecordAcrossTwoBlocksIsFoundOnce) {
    NtfsGeometry geometry;
    geometry.clusters = 1280;  // 5 MiB: two blocks of the pass
    OldRecords old;
    old.builder = NtfsImageBuilder(geometry);
    old.image = old.builder.build();
    const ByteVector bytes = old.builder.record_bytes(OldRecords::file(5, u"seam.txt", "across"), 60);
    std::memcpy(old.image.data() + kDeepBlockBytes - 512, bytes.data(), bytes.size());
    const ByteVector inside = old.builder.record_bytes(OldRecords::file(5, u"inside.txt", "inside"), 61);
    std::memcpy(old.image.data() + kDeepBlockBytes + 512, inside.data(), inside.size());
    DeepRun run(old.image);
    const auto found = run.found();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(run.content(found.at("C:\\Old volume\\seam.txt")), "across");
    EXPECT_EQ(run.content(found.at("C:\\Old volume\\inside.txt")), "inside");
}

// What the searcher leaves to the carver: the clusters the current volume
// allocates and the content of its own findings; free clusters no finding
// names stay unclaimed.
TEST(NtfsDeepRecords, ClaimsTheCurrentVolumeAndTheFindingsContent) {
    OldRecords old;
    RecordPlan plan;
    plan.in_use().times(kCreated, kChanged).file_name(5, u"content.bin").add(old.builder.non_resident_data({{150, 3}}, 12000));
    old.put(100, 0, plan, 40);
    NtfsDrive drive(old.image);
    Session& session = drive.session;
    ASSERT_TRUE(scan(session));
    auto searcher = make_ntfs_deep_searcher(session);
    ASSERT_NE(searcher, nullptr);
    DeepSearcher* searchers[] = {searcher.get()};
    run_deep_pass(session, searchers, static_cast<int64_t>(old.image.size()));
    DeepClaims claims;
    searcher->finish(session, claims);
    const int64_t cluster = old.builder.cluster_size();
    EXPECT_TRUE(claims.overlaps(4 * cluster, cluster));     // the current MFT
    EXPECT_TRUE(claims.overlaps(152 * cluster, cluster));   // the finding's last cluster
    EXPECT_FALSE(claims.overlaps(153 * cluster, cluster));  // free, named by nobody
    EXPECT_FALSE(claims.overlaps(100 * cluster, cluster));  // the old record itself is free
}

}  // namespace
}  // namespace tallowin::testing

namespace tallowin::testing {
namespace {

// A record whose content moved into an extension record: the extension is
// looked for where a contiguous old MFT kept it, and taken only when it
// names the base record; the finding is then whole, in the listing and in
// the recovery alike.
TEST(NtfsDeepRecords, ExtensionRecordsAreFoundBesideTheBaseRecord) {
    for (const bool extension_sound : {true, false}) {
        SCOPED_TRACE(extension_sound);
        OldRecords old;
        RecordPlan base;
        base.in_use().times(kCreated, kChanged).file_name(5, u"moved.txt");
        base.add(resident_attribute(0x20, attribute_list_value({{0x10, 0, 40, 0}, {0x30, 0, 40, 2}, {0x80, 0, 41, 0}})));
        old.put(100, 0, base, 40);
        RecordPlan extension;
        extension.in_use().resident_data(bytes_of("from the extension"));
        ByteVector bytes = old.builder.record_bytes(extension, 41);
        write_le<uint64_t>(bytes, 0x20, extension_sound ? 40 : 39);  // the base record it belongs to
        std::memcpy(old.image.data() + 100 * 4096 + 1024, bytes.data(), bytes.size());
        DeepRun run(old.image);
        const auto found = run.found();
        ASSERT_EQ(found.size(), 1u);
        const FileInfo& file = found.at("C:\\Old volume\\moved.txt");
        if (extension_sound) {
            EXPECT_EQ(file.size, 18);
            EXPECT_EQ(run.content(file), "from the extension");
        } else {
            EXPECT_EQ(file.status, status::kError);
        }
    }
}

}  // namespace
}  // namespace tallowin::testing
