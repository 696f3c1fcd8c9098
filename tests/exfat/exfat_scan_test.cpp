// The exFAT scan on composed volumes: what is a finding and where, the set
// checks, deleted folders, the boot region, and the ratings.
#include <gtest/gtest.h>

#include "core/date_time.h"
#include "exfat/exfat_set.h"
#include "exfat/exfat_volume.h"
#include "exfat_test_support.h"

namespace tallowin::testing {
namespace {

// Composes small exFAT volumes in memory, scans them and checks which findings come out, with what
// path, times and rating. A test describes entry sets with deleted_file, writes them with put_set,
// which returns the slot for the next set, and hands the finished builder to ExfatScanned, whose
// session then holds the findings. Used clusters, FAT chains and damage must be set before that.
// Sets in the root start at slot 3, and a cluster of 4096 bytes holds 128 entries of 32 bytes. The
// last tests call the layout and timestamp helpers directly, without a scan.
ExfatSet deleted_file(std::u16string name, uint32_t first, uint64_t size) {
    ExfatSet set;
    set.name = std::move(name);
    set.first_cluster = first;
    set.size = size;
    return set;
}

TEST(ExfatScan, DeletedSetsAreListedAndLiveOnesAreNot) {
    ExfatImageBuilder builder;
    const uint32_t root = builder.root_cluster();
    ExfatSet live = deleted_file(u"live.txt", 10, 100);
    live.deleted = false;
    builder.set_used(10, 1);
    // A set is one file entry, one stream entry and a name entry for every 15 characters. live.txt
    // thus fills slots 3 to 5, and the photo's set starts at slot 6, the entry_offset checked
    // below.
    int slot = builder.put_set(root, 3, live);
    ExfatSet photo = deleted_file(u"Photo 2021.jpg", 20, 9000);
    // Bit 7 marks the offset as valid and the low seven bits count quarter hours: 8 * 15 = 120
    // minutes.
    photo.modified_utc = 0x80 | 8;  // UTC+2
    slot = builder.put_set(root, slot, photo);
    builder.put_set(root, slot, deleted_file(u"empty.txt", 0, 0));

    ExfatScanned scan(builder);
    ASSERT_TRUE(scan.ok);
    ASSERT_EQ(scan.session.FoundCount, 2);
    const FileInfo& file = scan.session.FoundFiles[0];
    EXPECT_EQ(file.name.str(), "Photo 2021.jpg");
    EXPECT_EQ(file.path.str(), "C:\\");
    EXPECT_EQ(file.fs_name(), "exFAT");
    EXPECT_EQ(file.size, 9000);
    EXPECT_EQ(file.first_cluster, 20);
    EXPECT_EQ(file.status, 100);
    EXPECT_EQ(file.entry_cluster, root);
    EXPECT_EQ(file.entry_offset, 6 * 32);
    // The date is shown in the file's own local time; the offset counts only in the conversion to
    // Unix time, where two hours east means 7200 seconds less.
    EXPECT_EQ(format_iso_date(file.modified), "2021-03-04T05:06:06");
    EXPECT_EQ(finding_zone_suffix(file), "+02:00");
    EXPECT_EQ(finding_time_to_unix(file.modified, file), *date_time_to_unix(file.modified, false) - 7200);
    // A zero-length file is a deleted file too: it comes back empty.
    EXPECT_EQ(scan.session.FoundFiles[1].name.str(), "empty.txt");
    EXPECT_EQ(scan.session.FoundFiles[1].status, 100);
    EXPECT_TRUE(finding_times_local(scan.session.FoundFiles[1]));
}

TEST(ExfatScan, DeletedFoldersAndTheFoldersInsideThemAreWalked) {
    ExfatImageBuilder builder;
    const uint32_t root = builder.root_cluster();
    ExfatSet dcim = deleted_file(u"DCIM", 30, 4096);
    dcim.folder = true;
    builder.put_set(root, 3, dcim);
    // Inside the deleted folder, entries still marked in use are deleted too.
    ExfatSet camera = deleted_file(u"100CAMERA", 31, 4096);
    camera.folder = true;
    camera.deleted = false;
    int slot = builder.put_set(30, 0, camera);
    ExfatSet kept = deleted_file(u"index.dat", 40, 100);
    kept.deleted = false;
    builder.put_set(30, slot, kept);
    builder.put_set(31, 0, deleted_file(u"IMG_0001.JPG", 41, 5000));

    ExfatScanned scan(builder);
    ASSERT_TRUE(scan.ok);
    ASSERT_NE(scan.find("index.dat"), nullptr);
    ASSERT_NE(scan.find("IMG_0001.JPG"), nullptr);
    EXPECT_EQ(scan.find("index.dat")->path.str(), "C:\\DCIM\\");
    EXPECT_EQ(scan.find("IMG_0001.JPG")->path.str(), "C:\\DCIM\\100CAMERA\\");
    EXPECT_EQ(scan.session.FoundCount, 2);  // folders are no findings
}

TEST(ExfatScan, AFolderThatLeadsBackToItselfIsWalkedOnce) {
    ExfatImageBuilder builder;
    ExfatSet loop = deleted_file(u"loop", 30, 4096);
    loop.folder = true;
    builder.put_set(builder.root_cluster(), 3, loop);
    // Cluster 30 now holds an entry that names cluster 30 again. A walk that kept no record of
    // visited folders would list a.txt once per round and not end by itself.
    int slot = builder.put_set(30, 0, loop);
    builder.put_set(30, slot, deleted_file(u"a.txt", 40, 10));
    ExfatScanned scan(builder);
    ASSERT_TRUE(scan.ok);
    EXPECT_EQ(scan.session.FoundCount, 1);
}

// A set that fails a check keeps its readable name, rated at most "Bad".
struct Damage {
    const char* what;
    ExfatSet set;
    int slot;  // where in the root folder's only cluster
    const char* name;
};

TEST(ExfatScan, DamagedSetsKeepTheirNamesButNotTheirRating) {
    ExfatSet checksum = deleted_file(u"checksum.txt", 20, 100);
    checksum.bad_checksum = true;
    ExfatSet count = deleted_file(u"count.txt", 20, 100);
    count.secondary_count = 3;  // one entry more than the set has: the next is no name entry
    ExfatSet past_end = deleted_file(u"past_end.txt", 20, 100);
    ExfatSet name_length = deleted_file(u"name_length.txt", 20, 100);
    name_length.name_length = 40;  // more than its one name entry holds
    ExfatSet huge = deleted_file(u"huge.bin", 20, uint64_t{1} << 50);
    const Damage cases[] = {
        {"checksum", checksum, 3, "checksum.txt"},
        {"secondary count", count, 3, "count.txt"},
        // The folder's only cluster ends inside the set's name entries.
        {"set past the folder", past_end, 127, ""},
        {"name length", name_length, 3, "name_length.txt"},
        {"data length past the heap", huge, 3, "huge.bin"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        ExfatImageBuilder builder;
        // An entry of type 0 ends a folder, so the slots before the set are filled with unused
        // entries, or the scan would stop before it. For slot 3 the range is empty.
        builder.fill_unused(builder.root_cluster(), 3, c.slot);
        // Entries that do not fit go to a cluster that is not chained to the root, so the scan
        // cannot reach them through the folder.
        builder.put_set(builder.root_cluster(), c.slot, c.set, builder.first_free_cluster() + 100);
        ExfatScanned scan(builder);
        ASSERT_TRUE(scan.ok);
        if (*c.name == '\0') {
            // Only the file entry lies in the folder: no stream, no finding.
            EXPECT_EQ(scan.session.FoundCount, 0);
            continue;
        }
        ASSERT_EQ(scan.session.FoundCount, 1);
        EXPECT_EQ(scan.session.FoundFiles[0].name.str(), c.name);
        EXPECT_GE(scan.session.FoundFiles[0].status, 1);
        EXPECT_LE(scan.session.FoundFiles[0].status, 33);
    }
}

TEST(ExfatScan, ASetThatCrossesIntoTheFoldersNextClusterReadsWhole) {
    ExfatImageBuilder builder;
    const uint32_t root = builder.root_cluster();
    builder.chain({root, 9});
    builder.set_used(9, 1);
    builder.fill_unused(root, 3, 126);
    // The name's 31 characters need three name entries, so the set has five: the file and stream
    // entries in slots 126 and 127, the name entries at the start of cluster 9. A rating of 100
    // needs the checks to run over the joined set.
    builder.put_set(root, 126, deleted_file(u"across the end of a cluster.txt", 20, 100), 9);
    ExfatScanned scan(builder);
    ASSERT_EQ(scan.session.FoundCount, 1);
    EXPECT_EQ(scan.session.FoundFiles[0].name.str(), "across the end of a cluster.txt");
    EXPECT_EQ(scan.session.FoundFiles[0].status, 100);
}

// A folder's clusters that follow each other are read in one request; a
// bad sector costs the cluster that holds it and nothing else of the folder.
TEST(ExfatScan, FoldersAreReadInRunsAndABadSectorCostsOnlyItsCluster) {
    struct Case {
        const char* what;
        bool in_root;                    // the root's FAT chain, else a NoFatChain folder at cluster 30
        std::vector<uint32_t> clusters;  // the folder's clusters after the first
        // For the root that is one request for its first cluster, one for the run 9 to 11, and one
        // more for the bitmap lookup, which makes 3.
        std::size_t requests;            // that read the folder's clusters, all readable
    };
    const Case cases[] = {
        {"a NoFatChain folder", false, {31, 32, 33}, 1},
        // The root's first cluster is read for the bitmap's entry too.
        {"a FAT chain that jumps", true, {9, 10, 11}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool bad_sector : {false, true}) {
            ExfatImageBuilder builder;
            const uint32_t root = builder.root_cluster();
            uint32_t first = root;
            if (!c.in_root) {
                first = 30;
                // A NoFatChain folder has no chain to tell its end, so its size does: 4 * 4096
                // bytes cover clusters 30 to 33.
                ExfatSet folder = deleted_file(u"DCIM", first, (1 + c.clusters.size()) * 4096);
                folder.folder = true;
                folder.deleted = false;
                builder.put_set(root, 3, folder);
                builder.set_used(first, static_cast<uint32_t>(1 + c.clusters.size()));
            } else {
                std::vector<uint32_t> chain{root};
                chain.insert(chain.end(), c.clusters.begin(), c.clusters.end());
                builder.chain(chain);
                for (const uint32_t cluster : c.clusters) builder.set_used(cluster, 1);
            }
            // One deleted file in each of the folder's clusters.
            std::vector<uint32_t> all{first};
            all.insert(all.end(), c.clusters.begin(), c.clusters.end());
            for (std::size_t i = 0; i < all.size(); ++i) {
                const int from = all[i] == root ? 3 : 0;
                // Unused entries up to the end of the cluster keep an end marker from stopping the
                // walk before the folder's next cluster; put_set then writes over the first of
                // them.
                builder.fill_unused(all[i], from, 128);
                const std::string name = "file" + std::to_string(i) + ".txt";
                builder.put_set(all[i], from, deleted_file(std::u16string(name.begin(), name.end()),
                                                            static_cast<uint32_t>(100 + i), 100));
            }
            RecordingHost host;
            Session session(host);
            add_memory_drive(session, 'c', builder.image());
            session.CurrentDrive = 0;
            // The third of the folder's clusters holds the bad sector.
            const int64_t bad = builder.cluster_offset(all[2]) + 1024;
            if (bad_sector) session.platform.add_unreadable_range('c', bad, 512);
            std::size_t folder_requests = 0;
            session.platform.set_read_observer([&](char, int64_t offset, std::size_t count) {
                // A request counts once if it covers the first byte of one of the folder's
                // clusters; without the break, a run of four clusters would count four times.
                for (const uint32_t cluster : all)
                    if (offset <= builder.cluster_offset(cluster) &&
                        builder.cluster_offset(cluster) < offset + static_cast<int64_t>(count)) {
                        ++folder_requests;
                        break;
                    }
            });
            ASSERT_TRUE(scan_exfat(session));
            std::vector<std::string> names;
            for (int32_t i = 0; i < session.FoundCount; ++i)
                names.push_back(session.FoundFiles[static_cast<std::size_t>(i)].name.str());
            if (bad_sector) {
                EXPECT_EQ(names, (std::vector<std::string>{"file0.txt", "file1.txt", "file3.txt"}));
            } else {
                EXPECT_EQ(names, (std::vector<std::string>{"file0.txt", "file1.txt", "file2.txt", "file3.txt"}));
                EXPECT_EQ(folder_requests, c.requests);
            }
        }
    }
}

// The hash in the stream entry is taken over the upper-cased name, so it can be checked only with
// a sound upcase table. With a short or absent one, a mismatch must not lower the rating.
TEST(ExfatScan, UpcaseTablesThatCannotBeTrustedDoNotFailNameHashes) {
    for (const auto upcase : {ExfatGeometry::Upcase::short_table, ExfatGeometry::Upcase::none}) {
        ExfatImageBuilder builder(ExfatGeometry{.upcase = upcase});
        builder.put_set(builder.root_cluster(), 3, deleted_file(u"lower case name.txt", 20, 100));
        ExfatScanned scan(builder);
        ASSERT_TRUE(scan.ok);
        ASSERT_EQ(scan.session.FoundCount, 1);
        EXPECT_EQ(scan.session.FoundFiles[0].status, 100);
    }
}

TEST(ExfatScan, ClustersTheBitmapDoesNotCoverCountAsTaken) {
    // 8 bytes of bitmap cover clusters 2 to 65 of 512.
    ExfatImageBuilder builder(ExfatGeometry{.bitmap_bytes = 8});
    int slot = builder.put_set(builder.root_cluster(), 3, deleted_file(u"covered.bin", 63, 4 * 4096));
    builder.put_set(builder.root_cluster(), slot, deleted_file(u"past.bin", 100, 4096));
    ExfatScanned scan(builder);
    ASSERT_TRUE(scan.ok);
    EXPECT_EQ(scan.find("covered.bin")->status, 75);  // 3 of its 4 clusters covered and free
    EXPECT_EQ(scan.find("past.bin")->status, 0);
}

TEST(ExfatScan, TheLaterOfTwoDeletedFilesKeepsTheClustersBothName) {
    ExfatImageBuilder builder;
    ExfatSet older = deleted_file(u"older.doc", 20, 2 * 4096);
    ExfatSet newer = deleted_file(u"newer.doc", 21, 2 * 4096);
    // The day of the month starts at bit 16 of the timestamp, so this turns 4 March into 5 March.
    newer.modified += 1u << 16;  // a day later
    ExfatSet taken = deleted_file(u"taken.doc", 30, 4096);
    builder.set_used(30, 1);
    int slot = builder.put_set(builder.root_cluster(), 3, older);
    slot = builder.put_set(builder.root_cluster(), slot, newer);
    builder.put_set(builder.root_cluster(), slot, taken);
    ExfatScanned scan(builder);
    EXPECT_EQ(scan.find("newer.doc")->status, 100);
    EXPECT_EQ(scan.find("older.doc")->status, 50);  // cluster 21 went to the newer file
    EXPECT_EQ(scan.find("taken.doc")->status, 0);
}

TEST(ExfatScan, ChainsAreFollowedOnlyWhileTheyHold) {
    struct Case {
        const char* what;
        std::vector<uint32_t> chain;
        uint32_t taken;  // a cluster in use, 0 for none
        int status;
    };
    // The file needs three clusters, so 66 is two thirds cut to a whole number. The loop names
    // just two different clusters. In the last case no cluster is in use, yet a fourth contradicts
    // the size, so the chain does not earn the full 100.
    const Case cases[] = {
        {"free fragments", {20, 25, 22}, 0, 100},
        {"a loop", {20, 21, 20}, 0, 66},
        {"through a taken cluster", {20, 25, 22}, 25, 66},
        {"longer than the file", {20, 25, 22, 23}, 0, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExfatImageBuilder builder;
        builder.chain(c.chain);
        if (c.taken != 0) builder.set_used(c.taken, 1);
        ExfatSet set = deleted_file(u"chained.bin", 20, 3 * 4096);
        // With the flag set, the data would be taken as the run 20 to 22, whatever the FAT says.
        set.no_fat_chain = false;
        builder.put_set(builder.root_cluster(), 3, set);
        ExfatScanned scan(builder);
        ASSERT_EQ(scan.session.FoundCount, 1);
        EXPECT_EQ(scan.session.FoundFiles[0].status, c.status);
    }
}

TEST(ExfatScan, BootRegionsThatDoNotHoldTogetherAreRefusedWithTheirReason) {
    ExfatImageBuilder both;
    both.damage_boot_checksum();
    // Damage to the main region alone does not bring a refusal, so the backup has to be damaged as
    // well.
    both.damage_backup_boot();
    ExfatScanned refused(both);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.host.texts().back().find("checksum"), std::string::npos) << refused.host.texts().back();

    // The backup region stands in for a damaged main one.
    ExfatImageBuilder main_only;
    main_only.damage_boot_checksum();
    main_only.put_set(main_only.root_cluster(), 3, deleted_file(u"a.txt", 20, 10));
    ExfatScanned scan(main_only);
    EXPECT_TRUE(scan.ok);
    EXPECT_EQ(scan.session.FoundCount, 1);
}

TEST(ExfatLayout, FieldsThatContradictEachOtherAreRefused) {
    ExfatImageBuilder builder;
    const auto image = builder.image();
    struct Case {
        const char* what;
        std::size_t offset;
        std::size_t size;
        uint64_t value;
    };
    // Among the bounds broken here: sector shifts end at 12, the sector and cluster shifts add up
    // to at most 25, cluster numbers start at 2, and a volume has one or two FATs.
    const Case cases[] = {
        {"sector shift", 0x6C, 1, 13},
        {"cluster shift", 0x6D, 1, 20},
        {"FAT past the heap", 0x54, 4, 100000},
        {"heap past the volume", 0x5C, 4, 0xFFFFFF},
        {"root cluster", 0x60, 4, 1},
        {"number of FATs", 0x6E, 1, 3},
        {"must-be-zero bytes", 0x20, 1, 1},
    };
    std::string why;
    // The untouched sector must pass first; otherwise a refusal below would not show that the
    // changed field caused it.
    ASSERT_TRUE(read_exfat_layout(Bytes(image->data(), 512), why)) << why;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::byte> boot(image->begin(), image->begin() + 512);
        // Fields are stored low byte first: 100000 is 0x0186A0 and becomes A0 86 01 00.
        for (std::size_t i = 0; i < c.size; ++i) boot[c.offset + i] = static_cast<std::byte>((c.value >> (8 * i)) & 0xFF);
        EXPECT_FALSE(read_exfat_layout(boot, why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(ExfatSet, NameHashesAndTimestampsFollowTheFormat) {
    UpcaseTable identity = expand_upcase_table({}, 0);
    EXPECT_FALSE(identity.trusted);
    // 2021-03-04 05:06:06 and 1.5 s more in 10 ms steps.
    const uint32_t stamp = (41u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 3u;
    // 150 steps add 1.5 seconds to 6, and 7.5 is shown as 07.
    EXPECT_EQ(format_iso_date(exfat_date_time(stamp, 150)), "2021-03-04T05:06:07");
    EXPECT_EQ(exfat_date_time(0, 0), 0);
    // The low seven bits are signed: 0x7C is 124 - 128 = -4, and -4 * 15 minutes is -60.
    EXPECT_EQ(exfat_utc_offset(0x80 | 0x7C), -60);  // -4 steps
    EXPECT_EQ(exfat_utc_offset(0x04), kLocalTimes);  // not marked valid
}

}  // namespace
}  // namespace tallowin::testing
