// The deleted-file scan on composed volumes: which records become findings,
// under which name, with which rating, size, dates and folder path.
#include <algorithm>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "core/date_time.h"
#include "ntfs/ntfs_claims.h"
#include <map>
#include <random>
#include "ntfs_test_support.h"

namespace tallowin {
namespace {

using namespace testing;

// Without in_use() the plan stands for a deleted record. Parent 5 is the NTFS root directory. No
// $DATA is added here, so a test must attach content itself or the scan rates the finding as an
// error.
RecordPlan deleted_file(std::u16string_view name, uint64_t parent = 5) {
    RecordPlan plan;
    plan.times(kCreated, kChanged).file_name(parent, name);
    return plan;
}

// Folders are live unless in_use is false. Deleted ones still serve as parents in paths, but never
// become findings themselves.
RecordPlan folder(std::u16string_view name, uint64_t parent, bool in_use = true) {
    RecordPlan plan;
    plan.directory().times(kCreated, kChanged).file_name(parent, name);
    if (in_use) plan.in_use();
    return plan;
}

TEST(NtfsScan, FillsEveryFieldOfAFinding) {
    NtfsImageBuilder builder;
    builder.record(30) = folder(u"Docs", 5);
    builder.record(41) = deleted_file(u"report.doc", 30);
    // Three clusters of 4096 bytes give 12288, enough for the 10000 bytes. None of them is marked
    // used, hence the rating of 100 below.
    builder.record(41).add(builder.non_resident_data({{100, 3}}, 10000));
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    const FileInfo& file = found[0];
    EXPECT_EQ(file.drive_index, 0);
    EXPECT_EQ(file.fs_name(), "NTFS");
    EXPECT_EQ(file.letter, 'c');
    EXPECT_EQ(file.entry_id, 41);
    EXPECT_EQ(file.name.str(), "report.doc");
    EXPECT_EQ(file.path.str(), "C:\\Docs\\");
    EXPECT_EQ(file.folder_id, 30);
    EXPECT_FALSE(file.checked);
    // The MFT starts at cluster 4 and each cluster holds four records of 1024 bytes. Record 41 is
    // therefore 10 whole clusters in, at cluster 14, with one record before it there, which makes
    // the offset 1024.
    EXPECT_EQ(file.entry_cluster, 4 + 41 / 4);
    EXPECT_EQ(file.entry_offset, 1024);
    EXPECT_EQ(file.status, 100);
    EXPECT_EQ(file.size, 10000);
    EXPECT_DOUBLE_EQ(file.created, *encode_date_time(2021, 3, 4, 5, 6, 7));
    EXPECT_DOUBLE_EQ(file.modified, *encode_date_time(2022, 1, 2, 3, 4, 5));
    EXPECT_EQ(file.first_cluster, 0);
}

struct RatingCase {
    const char* what;
    // Gets the builder as well as the record, because a case may have to write runs, mark clusters
    // used or replace the volume's $Bitmap.
    std::function<void(NtfsImageBuilder&, RecordPlan&)> content;
    // A percentage of free clusters, or a negative status when there is nothing to rate: -1
    // without an unnamed $DATA, -3 for encrypted content.
    int status;
    int64_t size;
};

// Each named $DATA of a deleted record is a finding of its own, with its
// own size and rating; the unnamed one stays the record's first finding,
// "Error" when it is missing. A live record's streams are never listed.
TEST(NtfsScan, EachNamedStreamOfADeletedRecordIsAFinding) {
    NtfsImageBuilder builder;
    RecordPlan with_streams = deleted_file(u"photo.jpg");
    // Both $DATA attributes of this record carry names, so the record's own finding has no content
    // and is expected as an error, with size 0.
    with_streams.add(resident_attribute(0x80, bytes_of("[ZoneTransfer]"), u"Zone.Identifier"));
    NonResidentOptions named;
    named.name = u"thumb.png";
    with_streams.add(builder.non_resident_data({{100, 4}}, 16000, named));
    // One of the stream's clusters 100 to 103 is taken, which leaves 3 of 4 and a rating of 75 for
    // that stream alone.
    builder.mark_used(102);
    builder.record(20) = with_streams;
    RecordPlan only_stream = deleted_file(u"nodata.bin");
    only_stream.add(resident_attribute(0x80, bytes_of("x"), u"stream"));
    builder.record(21) = only_stream;
    RecordPlan live = deleted_file(u"live.txt");
    // This record has an unnamed and a named $DATA, so both kinds would show up if the in-use flag
    // were ignored.
    live.in_use();
    live.resident_data(bytes_of("live"));
    live.add(resident_attribute(0x80, bytes_of("hidden"), u"secret"));
    builder.record(22) = live;
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    struct Expected {
        std::string name;
        uint16_t stream;
        int status;
        int64_t size;
    };
    // Findings come in record order, and within a record the unnamed stream comes first as 0,
    // followed by the named ones numbered from 1 in attribute order. The size 14 is the length of
    // "[ZoneTransfer]".
    const Expected expected[] = {{"photo.jpg", 0, status::kError, 0},
                                 {"photo.jpg:Zone.Identifier", 1, 100, 14},
                                 {"photo.jpg:thumb.png", 2, 75, 16000},
                                 {"nodata.bin", 0, status::kError, 0},
                                 {"nodata.bin:stream", 1, 100, 1}};
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(found[i].name.str(), expected[i].name);
        EXPECT_EQ(found[i].stream, expected[i].stream);
        EXPECT_EQ(found[i].origin, expected[i].stream == 0 ? FindingOrigin::folder : FindingOrigin::stream);
        EXPECT_EQ(found[i].status, expected[i].status);
        EXPECT_EQ(found[i].size, expected[i].size);
        EXPECT_EQ(found[i].entry_id, i < 3 ? 20 : 21);
    }
    // The type is the whole stream name rather than the "png" after its dot, and the recovered
    // name swaps the colon, which Windows doesn't allow in file names, for an underscore.
    EXPECT_EQ(found[2].type_name(), "thumb.png");
    EXPECT_EQ(found[2].recovered_name(), "photo.jpg_thumb.png");
}

TEST(NtfsScan, RatesEachKindOfContent) {
    const RatingCase cases[] = {
        {"resident content", [](NtfsImageBuilder&, RecordPlan& r) { r.resident_data(ByteVector(300)); }, 100, 300},
        {"8 clusters, 2 taken since",
         [](NtfsImageBuilder& b, RecordPlan& r) {
             // Clusters 100 to 107 with 103 and 104 taken leave 6 of 8, or 75.
             r.add(b.non_resident_data({{100, 8}}, 30000));
             b.mark_used(103, 2);
         },
         75, 30000},
        {"2 clusters, 1 taken",
         [](NtfsImageBuilder& b, RecordPlan& r) {
             r.add(b.non_resident_data({{120, 2}}, 5000));
             b.mark_used(121);
         },
         50, 5000},
        {"1 of 8 free: 12.5 rounds to 12",
         [](NtfsImageBuilder& b, RecordPlan& r) {
             // This case and the next fix the rounding of halves to the even number: 12.5 goes
             // down to 12 and 37.5 goes up to 38. Rounding halves up would give 13 here, and
             // cutting off the fraction would give 37 there.
             r.add(b.non_resident_data({{100, 8}}, 32768));
             b.mark_used(100, 7);
         },
         12, 32768},
        {"3 of 8 free: 37.5 rounds to 38",
         [](NtfsImageBuilder& b, RecordPlan& r) {
             r.add(b.non_resident_data({{100, 8}}, 32768));
             b.mark_used(100, 5);
         },
         38, 32768},
        {"all taken", [](NtfsImageBuilder& b, RecordPlan& r) {
             r.add(b.non_resident_data({{100, 4}}, 16384));
             b.mark_used(100, 4);
         },
         0, 16384},
        {"encrypted",
         [](NtfsImageBuilder& b, RecordPlan& r) {
             NonResidentOptions options;
             // 0x4000 is the attribute flag for encrypted data. Both clusters are free, yet the
             // status replaces the percentage, while the size is still reported.
             options.flags = 0x4000;
             r.add(b.non_resident_data({{100, 2}}, 8000, options));
         },
         -3, 8000},
        {"only sparse runs", [](NtfsImageBuilder& b, RecordPlan& r) { r.add(b.non_resident_data({{0, 16}}, 65536)); }, 0,
         65536},
        {"sparse runs are not counted",
         [](NtfsImageBuilder& b, RecordPlan& r) {
             // The run at cluster 0 is how the builder is told of a sparse run. Only the four real
             // clusters count, and two of them are taken: 50, not the 75 that counting the sparse
             // ones as free would give.
             r.add(b.non_resident_data({{130, 2}, {0, 4}, {140, 2}}, 32768));
             b.mark_used(140, 2);
         },
         50, 32768},
        {"no unnamed $DATA", [](NtfsImageBuilder&, RecordPlan&) {}, -1, 0},
        {"an empty non-resident $DATA",
         [](NtfsImageBuilder& b, RecordPlan& r) { r.add(b.non_resident_data({}, 0)); }, 0, 0},
        {"clusters past the volume's end count as taken",
         [](NtfsImageBuilder& b, RecordPlan& r) { r.add(b.non_resident_data({{254, 4}}, 16384)); }, 50, 16384},
        {"a run of 2^40 clusters is counted without a hang",
         [](NtfsImageBuilder& b, RecordPlan& r) {
             NonResidentOptions options;
             // The run claims far more clusters than the volume has. At most the few from 40 to
             // the volume's end can be free, which rounds to 0 out of 2^40.
             options.last_vcn = 0x7FFFFFFF;
             r.add(b.non_resident_data({{40, int64_t{1} << 40}}, 4096, options));
         },
         0, 4096},
        {"content after a sparse run of 2^31 clusters is counted",
         [](NtfsImageBuilder& b, RecordPlan& r) {
             // The real run starts at virtual cluster 2^31, one past the largest signed 32-bit
             // number, so a position kept in 32 bits would lose it. One of its two clusters is
             // taken.
             r.add(b.non_resident_data({{0, int64_t{1} << 31}, {100, 2}}, ((int64_t{1} << 31) + 2) * 4096));
             b.mark_used(101);
         },
         50, ((int64_t{1} << 31) + 2) * 4096},
        {"a cluster bitmap that cannot be read counts nothing",
         [](NtfsImageBuilder& b, RecordPlan& r) {
             r.add(b.non_resident_data({{100, 8}}, 32768));
             // Record 6 is the volume's $Bitmap. When it can't be read, the clusters must not pass
             // for free, so the rating is 0 although nothing was marked used.
             b.record(6).in_use().file_name(5, u"$Bitmap");  // no $DATA
         },
         0, 32768},
        {"a resident cluster bitmap",
         [](NtfsImageBuilder& b, RecordPlan& r) {
             r.add(b.non_resident_data({{3, 2}}, 8192));
             // 32 bytes hold 256 bits, one for each cluster of the default volume.
             ByteVector bitmap(32);
             // Bits count from the lowest: 0x08 is bit 3 of byte 0. Cluster 3 is taken and cluster
             // 4 is free, hence 50.
             bitmap[0] = std::byte{0x08};  // cluster 3
             b.record(6).in_use().file_name(5, u"$Bitmap").resident_data(bitmap);
         },
         50, 8192},
    };
    for (const RatingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh builder, as used marks and a replaced $Bitmap would otherwise
        // carry over into the next case's rating.
        NtfsImageBuilder builder;
        RecordPlan file = deleted_file(u"file.bin");
        // The record is filled as a local plan and copied in afterwards, so the callback is free
        // to plan other records, such as 6, in the meantime.
        c.content(builder, file);
        builder.record(20) = file;
        NtfsDrive drive(builder.build());
        const auto found = drive.scan();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].status, c.status);
        EXPECT_EQ(found[0].size, c.size);
    }
}

// A deleted record whose clusters: the runs, how recent its last change is
// (the $LogFile sequence number, then the record's change time), and the
// rating the scan must give it.
struct Claim {
    std::vector<ImageRun> runs;
    uint64_t log_sequence;
    int64_t record_changed;
    int status;
};

TEST(NtfsScan, ClustersThatAMoreRecentDeletedRecordClaimsCountAsTaken) {
    const int64_t t = kChanged;
    struct Case {
        const char* what;
        std::vector<Claim> claims;
        std::vector<int64_t> taken;  // clusters the bitmap marks in use
    };
    // In the third case the file with sequence 200 holds clusters 104 to 111. It loses 104 to 107
    // to sequence 300 and keeps the other four, so 50. The file with sequence 100 loses all eight
    // to 300.
    const Case cases[] = {
        {"the later of two keeps the clusters", {{{{100, 8}}, 100, t, 0}, {{{100, 8}}, 200, t, 100}}, {}},
        {"the order of the records does not matter", {{{{100, 8}}, 300, t, 100}, {{{100, 8}}, 200, t, 0}}, {}},
        {"a third claiming half of them loses that half to the latest",
         {{{{100, 8}}, 100, t, 0}, {{{100, 8}}, 300, t, 100}, {{{104, 8}}, 200, t, 50}},
         {}},
        {"the older one keeps what nobody later claims",
         {{{{100, 8}}, 100, t, 50}, {{{104, 4}, {150, 2}}, 200, t, 100}},
         {}},
        {"equal sequence numbers: the record's change time decides",
         {{{{100, 4}}, 0, t + 1, 100}, {{{100, 4}}, 0, t, 0}},
         {}},
        {"equally recent claims: neither keeps the clusters", {{{{100, 4}}, 7, t, 0}, {{{100, 4}}, 7, t, 0}}, {}},
        {"a cluster in use counts once, as taken",
         {{{{100, 8}}, 100, t, 50}, {{{100, 4}}, 200, t, 75}},
         {102}},
        {"runs that only touch share nothing", {{{{100, 4}}, 100, t, 100}, {{{104, 4}}, 200, t, 100}}, {}},
        {"a fragmented older file loses only the fragments taken",
         {{{{100, 2}, {110, 2}, {120, 2}, {130, 2}}, 100, t, 75}, {{{110, 2}}, 200, t, 100}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NtfsImageBuilder builder;
        for (std::size_t i = 0; i < c.claims.size(); ++i) {
            RecordPlan file;
            // Only the third time, the record's change time, varies between claims. The
            // modification time stays the same, so it can't be what settles a tie.
            file.times(kCreated, kChanged, c.claims[i].record_changed).file_name(5, u"file" + std::u16string(1, u'a' + i));
            int64_t clusters = 0;
            for (const ImageRun& run : c.claims[i].runs) clusters += run.clusters;
            // The size fills the runs exactly, so each cluster of a claim belongs to the file's
            // content and counts in its rating.
            file.add(builder.non_resident_data(c.claims[i].runs, clusters * builder.cluster_size()));
            file.log_sequence = c.claims[i].log_sequence;
            // Findings come back in record order, which lets found[i] be matched with claims[i]
            // below.
            builder.record(20 + static_cast<int32_t>(i)) = file;
        }
        // An intact file elsewhere keeps its rating.
        builder.record(40) = deleted_file(u"intact.bin");
        builder.record(40).add(builder.non_resident_data({{200, 4}}, 16384));
        // With 102 in use, the older file on 100 to 107 loses 100, 101 and 103 to the newer one
        // and 102 to the bitmap: 4 of 8, so 50. The newer file on 100 to 103 loses only 102, so
        // 75. Subtracting 102 twice from the older file would give 38.
        for (const int64_t x : c.taken) builder.mark_used(x);
        NtfsDrive drive(builder.build());
        const auto found = drive.scan();
        ASSERT_EQ(found.size(), c.claims.size() + 1);
        for (std::size_t i = 0; i < c.claims.size(); ++i) EXPECT_EQ(found[i].status, c.claims[i].status) << "record " << 20 + i;
        // Record 40 is the highest one planned, so its finding is the last.
        EXPECT_EQ(found.back().status, 100);
    }
}

TEST(NtfsClusterClaims, TheSweepAgreesWithAClusterByClusterCount) {
    // Random claims over a small stretch of clusters, often meeting, with
    // few distinct ages so that ties happen; every other cluster counts.
    // Every other round the stretch straddles cluster 2^32. The last rounds
    // have thousands of owners spread over a wider stretch, which the claims
    // put in order through buckets; one of them lies far into the volume.
    std::mt19937 random(23);
    for (int round = 0; round < 204; ++round) {
        const bool large = round >= 200;
        const int owners = large ? 6000 : 2 + static_cast<int>(random() % 6);
        const int64_t spread = large ? 60000 : 20;
        // Round 203 is odd as well, so its test has to come first. In the small odd rounds the
        // first runs start between 2^32 - 19 and 2^32, which puts claims on both sides of the
        // 32-bit limit.
        const int64_t start = round == 203 ? int64_t{1} << 46 : round % 2 ? (int64_t{1} << 32) - spread : 0;
        std::vector<ClaimAge> ages;
        for (int o = 0; o < owners; ++o) ages.push_back({random() % 3, static_cast<int64_t>(random() % 2)});
        NtfsClusterClaims claims;
        std::map<int64_t, std::vector<int32_t>> claimants;  // cluster -> owners
        for (int o = 0; o < owners; ++o) {
            // A file's own runs never overlap: each starts past the last.
            std::vector<tallowin::Run> runs;
            int64_t vcn = 0;
            // The added 1 keeps runs off cluster 0 in the rounds that start there.
            int64_t lcn = start + 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(spread));
            for (int r = 1 + static_cast<int>(random() % 3); r > 0; --r) {
                const tallowin::Run run{vcn, 1 + static_cast<int64_t>(random() % 12), lcn, false};
                // The gap may be 0, so a file's runs can touch, but they never overlap.
                lcn += run.count + static_cast<int64_t>(random() % 10);
                runs.push_back(run);
                vcn += run.count;
                for (int64_t x = run.lcn; x < run.lcn + run.count; ++x) {
                    // The plain model to compare with: each cluster lists its owners. Owners are
                    // handled one after another, so looking at the last entry is enough to keep an
                    // owner from being listed twice.
                    auto& at = claimants[x];
                    if (at.empty() || at.back() != o) at.push_back(o);
                }
            }
            claims.add_runs(o, runs);
        }
        std::map<int32_t, int64_t> expected;
        for (const auto& [x, who] : claimants) {
            // A cluster with a single claimant is lost to nobody. Odd clusters are left out to
            // match the filter handed to losses() below.
            if (who.size() < 2 || x % 2 != 0) continue;
            ClaimAge newest{};
            for (const int32_t o : who) newest = std::max(newest, ages[static_cast<std::size_t>(o)]);
            int holders = 0;
            for (const int32_t o : who) holders += ages[static_cast<std::size_t>(o)] == newest;
            // When two owners share the newest age, nobody keeps the cluster: ages 1, 2, 2 cost
            // all three owners one cluster. With ages 1 and 2 only the older owner loses it.
            for (const int32_t o : who)
                if (holders > 1 || ages[static_cast<std::size_t>(o)] < newest) ++expected[o];
        }
        // Collected into a map so that the order of the result doesn't matter. Owners who lose
        // nothing must be missing from it, since the model never creates an entry for them.
        std::map<int32_t, int64_t> found;
        for (const auto& [owner, clusters] : claims.losses([&](int32_t o) { return ages[static_cast<std::size_t>(o)]; },
                                                           [](int64_t x) { return x % 2 == 0; }))
            found[owner] = clusters;
        ASSERT_EQ(found, expected) << "round " << round;
    }

    // A run longer than a claim's piece, far into a volume: the newer claims
    // inside it, one across a piece's end, keep their clusters from it.
    const int64_t base = int64_t{1} << 40;
    NtfsClusterClaims claims;
    claims.add_runs(0, {tallowin::Run{0, 200000, base, false}});
    claims.add_runs(1, {tallowin::Run{0, 10, base + 100000, false}});
    // Covers base + 65533 to base + 65536 and so lies across the 2^16 mark. Its clusters must be
    // counted once each, whichever side they fall on.
    claims.add_runs(2, {tallowin::Run{0, 4, base + 65533, false}});
    // The owner's number serves as its age, so owners 1 and 2 are both newer than owner 0.
    const auto lost = claims.losses([](int32_t o) { return ClaimAge{static_cast<uint64_t>(o), 0}; },
                                    [](int64_t) { return true; });
    // Owner 0 loses 10 clusters to owner 1 and 4 to owner 2. The newer two lose nothing and don't
    // appear.
    EXPECT_EQ(lost, (std::vector<std::pair<int32_t, int64_t>>{{0, 14}}));
}

TEST(NtfsScan, ChoosesTheNameByNamespace) {
    struct Case {
        const char* what;
        // Each name comes with its namespace byte: 0 is POSIX, 1 Win32, 2 DOS and 3 Win32 and DOS
        // in one.
        std::vector<std::pair<std::u16string, uint8_t>> names;
        std::string expected;  // empty: not listed
    };
    const Case cases[] = {
        {"DOS then Win32", {{u"LETTER~1.TXT", 2}, {u"Letter to Ann.txt", 1}}, "Letter to Ann.txt"},
        {"Win32 then DOS", {{u"Letter to Ann.txt", 1}, {u"LETTER~1.TXT", 2}}, "Letter to Ann.txt"},
        {"only Win32-and-DOS", {{u"README.TXT", 3}}, "README.TXT"},
        {"POSIX wins", {{u"Win.txt", 1}, {u"posix.txt", 0}}, "posix.txt"},
        {"the first of equals", {{u"first.txt", 1}, {u"second.txt", 1}}, "first.txt"},
        {"an unknown namespace only", {{u"odd.txt", 7}}, ""},
        {"blank names", {{u"   ", 1}, {u"\t", 0}}, ""},
        {"blanks are kept around a name", {{u" spaced ", 1}}, " spaced "},
        {"non-ASCII", {{u"Grüße €.txt", 1}}, "Grüße €.txt"},
        {"255 characters, the longest name", {{std::u16string(255, u'é'), 1}}, [] {
             // The name is 255 UTF-16 units on disk, but each of these letters takes two bytes in
             // UTF-8. A finding must hold 510 bytes without cutting the name.
             std::string name;
             for (int i = 0; i < 255; ++i) name += "é";
             return name;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NtfsImageBuilder builder;
        RecordPlan& file = builder.record(20);
        for (const auto& [name, name_space] : c.names) file.file_name(5, name, name_space);
        file.resident_data(bytes_of("x"));
        NtfsDrive drive(builder.build());
        const auto found = drive.scan();
        // A record without a usable name gives no finding at all, even though its content is
        // intact.
        if (c.expected.empty()) {
            EXPECT_TRUE(found.empty());
        } else {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].name.str(), c.expected);
        }
    }
}

TEST(NtfsScan, PassesOverAFileNameReachingPastItsValue) {
    NtfsImageBuilder builder;
    // This name is in the POSIX namespace and points to another parent. If it were accepted, it
    // would win over kept.txt and change the folder too.
    ByteVector broken = resident_attribute(0x30, file_name_value(31, u"broken.txt", 0));
    // The value starts 0x18 bytes into the resident attribute, and 0x40 into it is the name's
    // length in characters. 200 characters would need 400 bytes, while the value holds a name of
    // 10.
    write_le<uint8_t>(broken, 0x18 + 0x40, 200);  // name length far beyond the value
    builder.record(30) = folder(u"Kept", 5);
    builder.record(20).file_name(30, u"kept.txt", 1).add(broken).resident_data(bytes_of("x"));
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name.str(), "kept.txt");
    EXPECT_EQ(found[0].folder_id, 30);  // from the last sound $FILE_NAME
    EXPECT_EQ(found[0].path.str(), "C:\\Kept\\");
}

TEST(NtfsScan, ListsOnlyDeletedFiles) {
    NtfsImageBuilder builder;
    builder.record(20) = deleted_file(u"deleted.txt");
    builder.record(21) = deleted_file(u"live.txt");
    builder.record(21).in_use();
    builder.record(22) = folder(u"deleted folder", 5, false);
    // The record's own flag says deleted and only the MFT bitmap says in use. A record must be
    // free by both to be listed.
    builder.record(23) = deleted_file(u"marked in use by the bitmap.txt");
    ByteVector bitmap(8);
    bitmap[0] = std::byte{0x61};                          // records 0, 5 and 6
    // Record n is bit n % 8 of byte n / 8, so 23 is bit 7 of byte 2 and 21 is bit 5. The bit of
    // the deleted folder 22 stays clear, so it is left out for being a folder, not because of the
    // bitmap.
    bitmap[2] = std::byte{0x80} | std::byte{0x20};        // 23, and live 21
    builder.set_mft_bitmap(bitmap);
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name.str(), "deleted.txt");
}

TEST(NtfsScan, SkipsTornRecordsAndCountsThemInOneLine) {
    NtfsImageBuilder builder;
    builder.record(20) = deleted_file(u"sound.txt");
    builder.record(21) = deleted_file(u"torn one.txt");
    builder.record(22) = deleted_file(u"torn two.txt");
    ByteVector image = builder.build();
    for (const int32_t torn : {21, 22})
        write_le<uint16_t>(image, static_cast<std::size_t>(builder.record_offset(torn) + 510), 0xBEEF);
    NtfsDrive drive(image);
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name.str(), "sound.txt");
    const auto texts = drive.host.texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find("2 MFT record(s) were torn") != std::string::npos; }),
              1);
}

TEST(NtfsScan, VolumesWithClustersOf128KiBAndMoreScan) {
    NtfsGeometry geometry;
    // The boot sector stores large cluster sizes as a negative power of two: 0xF8 is -8 as a
    // signed byte, so 2^8 = 256 sectors of 512 bytes.
    geometry.sectors_per_cluster = 0xF8;  // 2^8 sectors: 128 KiB
    geometry.clusters = 16;
    NtfsImageBuilder builder(geometry);
    ASSERT_EQ(builder.cluster_size(), 128 * 1024);
    builder.record(20) = deleted_file(u"big cluster.bin");
    builder.record(20).add(builder.non_resident_data({{12, 2}}, 200000));
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, 200000);
    EXPECT_EQ(found[0].status, 100);
    for (const auto& text : drive.host.texts()) EXPECT_NE(text, "Cannot load MFT");
}

TEST(NtfsScan, ReadsRecordsBeyondAShortMftBitmap) {
    NtfsImageBuilder builder;
    builder.record(40) = deleted_file(u"beyond.txt");
    // One byte covers records 0 to 7 only. Record 40 has no bit, so its own flag must be enough to
    // list it.
    builder.set_mft_bitmap(ByteVector{std::byte{0x61}});  // eight records' worth
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].entry_id, 40);
}

TEST(NtfsScan, TakesDatesAsTheyAre) {
    struct Case {
        const char* what;
        std::function<void(RecordPlan&)> times;
        // Dates are counted in days with the time as a fraction; 25569 is 1 January 1970. 0 stands
        // for no date.
        double created, modified;
    };
    // 116444736000000000 is 1970 as a FILETIME and 864000000000 is one day in its units of 100 ns,
    // so a quarter of that adds 0.25. FILETIME 0 is the year 1601, 134774 days earlier, and must
    // come out as a negative date rather than as none.
    const Case cases[] = {
        {"the epoch", [](RecordPlan& r) { r.times(116444736000000000, 116444736000000000 + 864000000000 / 4); }, 25569.0,
         25569.25},
        {"the file's modification time, not the record's change time",
         [](RecordPlan& r) {
             // The record's change time is half a day on. Reading it by mistake would show
             // 25569.5.
             r.times(116444736000000000, 116444736000000000 + 864000000000 / 4, 116444736000000000 + 864000000000 / 2);
         },
         25569.0, 25569.25},
        {"no $STANDARD_INFORMATION", [](RecordPlan&) {}, 0, 0},
        {"a value too short for both times",
         [](RecordPlan& r) { r.add(resident_attribute(0x10, ByteVector(0x0C, std::byte{0x11}))); }, 0, 0},
        {"before 1970", [](RecordPlan& r) { r.times(0, 0); }, 25569.0 - 134774.0, 25569.0 - 134774.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NtfsImageBuilder builder;
        RecordPlan& file = builder.record(20);
        c.times(file);
        file.file_name(5, u"dated.txt").resident_data(bytes_of("x"));
        NtfsDrive drive(builder.build());
        const auto found = drive.scan();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_DOUBLE_EQ(found[0].created, c.created);
        EXPECT_DOUBLE_EQ(found[0].modified, c.modified);
    }
}

// Flattens the drive's folder list into comparable rows of id, parent, name and deleted flag, in
// the order the scan added them.
std::vector<std::tuple<int32_t, int32_t, std::string, bool>> folder_rows(const NtfsDrive& drive) {
    std::vector<std::tuple<int32_t, int32_t, std::string, bool>> rows;
    for (const FolderInfo& f : drive.folders()) rows.emplace_back(f.id, f.parent_id, f.name.str(), f.deleted);
    return rows;
}

TEST(NtfsPath, ClimbsLiveFoldersOnceEach) {
    NtfsImageBuilder builder;
    builder.record(30) = folder(u"Docs", 5);
    builder.record(31) = folder(u"Old", 30);
    builder.record(40) = deleted_file(u"a.txt", 31);
    builder.record(41) = deleted_file(u"b.txt", 31);
    builder.record(42) = deleted_file(u"c.txt", 30);
    builder.record(43) = deleted_file(u"root.txt", 5);
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].path.str(), "C:\\Docs\\Old\\");
    EXPECT_EQ(found[1].path.str(), "C:\\Docs\\Old\\");
    EXPECT_EQ(found[2].path.str(), "C:\\Docs\\");
    EXPECT_EQ(found[3].path.str(), "C:\\");
    using Row = std::tuple<int32_t, int32_t, std::string, bool>;
    // The climb from a.txt meets Old first and then Docs. The later files reuse those rows, and
    // the root gets none.
    EXPECT_EQ(folder_rows(drive), (std::vector<Row>{{31, 30, "Old", false}, {30, 5, "Docs", false}}));
}

TEST(NtfsPath, NamesLostAndDeletedFolders) {
    NtfsImageBuilder builder;
    builder.record(50) = deleted_file(u"now a file.txt");
    // The number of the former folder now belongs to a live file. Its name would mislead, so the
    // path shows "Deleted 50" directly under the root.
    builder.record(50).in_use();
    builder.record(51) = folder(u"Gone", 5, false);
    builder.record(52) = folder(u"", 5);  // a folder record without a name
    builder.record(40) = deleted_file(u"lost.txt", 50);
    builder.record(41) = deleted_file(u"in gone.txt", 51);
    builder.record(42) = deleted_file(u"nameless.txt", 52);
    builder.record(43) = deleted_file(u"parent unreadable.txt", 60);  // record 60 is empty
    builder.record(44) = deleted_file(u"parent 2.txt", 2);
    builder.record(45) = deleted_file(u"parent beyond.txt", 64);
    // Read as a signed 32-bit number this is -16. Like parents 2 and 64, it leads to the bare root
    // path.
    builder.record(46) = deleted_file(u"parent negative.txt", 0xFFFFFFF0);
    // The low 48 bits of a reference are the record number, here 0x33 = 51. The upper 16 hold the
    // sequence number 3, which must be masked off.
    builder.record(47) = deleted_file(u"sequence number.txt", 0x0003000000000033);  // parent 51
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 8u);
    const char* paths[] = {"C:\\Deleted 50\\", "C:\\Gone\\", "C:\\Deleted 52\\", "Error",
                           "C:\\",             "C:\\",     "C:\\",               "C:\\Gone\\"};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(found[i].path.str(), paths[i]) << found[i].name.str();
    using Row = std::tuple<int32_t, int32_t, std::string, bool>;
    // Only folders that were given a name get a row. Record 51 has one although two files lie in
    // it, and the unreadable 60 has none.
    EXPECT_EQ(folder_rows(drive),
              (std::vector<Row>{{50, 5, "Deleted 50", true}, {51, 5, "Gone", true}, {52, 5, "Deleted 52", true}}));
}

TEST(NtfsPath, KeepsTheInnermostTwentyFolders) {
    NtfsGeometry geometry;
    // Records 100 and 101 are used below, beyond the default MFT of 64 records.
    geometry.mft_records = 128;
    NtfsImageBuilder builder(geometry);
    for (int32_t level = 1; level <= 25; ++level) {
        const std::u16string name = u"L" + std::u16string(1, char16_t(u'A' + level - 1));
        // Levels 1 to 25 take records 21 to 45, each naming the one before as its parent, with the
        // first in the root.
        builder.record(20 + level) = folder(name, level == 1 ? 5 : 20 + level - 1);
    }
    builder.record(100) = deleted_file(u"deep.txt", 45);
    // Two folders that name each other as parent.
    builder.record(60) = folder(u"Ping", 61);
    builder.record(61) = folder(u"Pong", 60);
    builder.record(101) = deleted_file(u"looped.txt", 60);
    NtfsDrive drive(builder.build());
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 2u);
    std::string expected = "C:\\";
    // Climbing from LY, the twentieth folder is level 6, LF. The five outer ones are dropped
    // without any mark in the path.
    for (int level = 6; level <= 25; ++level) expected += std::string("L") + char('A' + level - 1) + "\\";
    EXPECT_EQ(found[0].path.str(), expected);
    std::string loop = "C:\\";
    // The same limit of twenty folders ends the climb through the loop. It starts at Ping, so Ping
    // is innermost and the path is ten pairs of Pong and Ping.
    for (int i = 0; i < 10; ++i) loop += "Pong\\Ping\\";
    EXPECT_EQ(found[1].path.str(), loop);
}

TEST(NtfsScan, DrawsProgressAtFindingsOnRecordsDivisibleBy100) {
    NtfsGeometry geometry;
    geometry.mft_records = 256;
    NtfsImageBuilder builder(geometry);
    for (int32_t n : {100, 150, 200}) builder.record(n) = deleted_file(u"f" + std::u16string(1, char16_t(u'0' + n / 50)));
    NtfsDrive drive(builder.build());
    drive.host.progress.clear();
    EXPECT_EQ(drive.scan().size(), 3u);
    EXPECT_EQ(drive.host.progress_max, std::vector<int64_t>{100});
    // Record 100 of 256 is 39 percent and record 200 is 78, both rounded down. Record 150 draws
    // nothing; the 0 and the 100 are the start and the end.
    EXPECT_EQ(drive.host.progress, (std::vector<int64_t>{0, 39, 78, 100}));
    // The counter shows all findings so far, so it jumps from 1 to 3: the one on record 150 was
    // counted without being drawn.
    EXPECT_EQ(drive.host.counters, (std::vector<std::string>{"Files: 1", "Files: 3"}));
}

TEST(NtfsScan, StopsBetweenRecords) {
    NtfsImageBuilder builder;
    for (int32_t n : {20, 21, 22}) builder.record(n) = deleted_file(u"f" + std::u16string(1, char16_t(u'0' + n % 10)));
    NtfsDrive drive(builder.build());
    // One pump goes to each record from 0 on, empty ones included. The stop comes before record 21
    // is listed, and the finding from record 20 is kept.
    drive.host.stop_after_pumps = 22;  // record 21 is the 22nd
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].entry_id, 20);
    EXPECT_TRUE(drive.session.StopRequested);
}

}  // namespace
}  // namespace tallowin
