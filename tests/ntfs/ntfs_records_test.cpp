// Decoding records held in memory: run lists, fix-ups, the attribute walk
// with its skip count, and records whose structures reach past their
// containers.
#include <random>

#include <gtest/gtest.h>

#include "ntfs/ntfs_rating.h"
#include "ntfs/ntfs_record.h"
#include "ntfs/ntfs_runs.h"
#include "ntfs/ntfs_time.h"
#include "ntfs_test_support.h"

namespace tallowin {
namespace {

using testing::ByteVector;
using testing::ImageRun;

// Takes plain ints so that byte lists can be written as bare hex literals; a std::byte would need
// a cast for each value.
ByteVector hex(std::initializer_list<int> values) {
    ByteVector bytes;
    for (int v : values) bytes.push_back(static_cast<std::byte>(v));
    return bytes;
}

// A non-resident attribute around a raw run list, covering VCNs first..last.
ByteVector attribute_with_runs(const ByteVector& run_list, int64_t first_vcn, int64_t last_vcn) {
    // The run list starts right after a 0x40-byte header and the total is rounded up to a multiple
    // of 8, so a 10-byte list gives 0x40 + 16 = 0x50 bytes. The padding is zeros, which read as an
    // end of list. Only a list whose length is already a multiple of 8 gets no such terminator,
    // and one of the corrupt cases below relies on that.
    ByteVector bytes(0x40 + ((run_list.size() + 7) & ~std::size_t{7}));
    write_le<uint32_t>(bytes, 0x00, 0x80);
    write_le<uint32_t>(bytes, 0x04, static_cast<uint32_t>(bytes.size()));
    write_le<uint8_t>(bytes, 0x08, 1);
    // Only the fields that decoding runs needs are filled in: the VCN range here and the run
    // list's offset at 0x20. The size fields stay zero.
    write_le<int64_t>(bytes, 0x10, first_vcn);
    write_le<int64_t>(bytes, 0x18, last_vcn);
    write_le<uint16_t>(bytes, 0x20, 0x40);
    std::copy(run_list.begin(), run_list.end(), bytes.begin() + 0x40);
    return bytes;
}

// 24 clusters at LCN 22068, 8 at LCN 22052, then a sparse run of 16.
const ByteVector kExampleRuns = hex({0x21, 0x18, 0x34, 0x56, 0x11, 0x08, 0xF0, 0x01, 0x10, 0x00});

// The low half of an entry's first byte is the width of the count, the high half the width of the
// offset. 0x21 therefore means one count byte (0x18 = 24) and two offset bytes (0x5634 = 22068), 4
// bytes in all. The second entry starts at byte 4 and its offset is relative to the previous LCN:
// 22068 - 16 = 22052. The third, at byte 7, has offset width 0, which is what marks it sparse.
TEST(RunList, DecodesEachEntry) {
    const Bytes list = kExampleRuns;
    EXPECT_EQ(run_header_size(list), 4u);
    EXPECT_EQ(run_cluster_count(list), 24u);
    EXPECT_EQ(run_offset(list), 22068);
    EXPECT_EQ(run_offset(list.subspan(4)), -16);  // 0xF0 is negative
    EXPECT_EQ(run_cluster_count(list.subspan(7)), 16u);
    EXPECT_TRUE(run_is_sparse(list.subspan(7)));
    EXPECT_EQ(run_offset(list.subspan(7)), 0);
    EXPECT_EQ(run_header_size(list.subspan(7)), 2u);
}

// Checks the linear walk and the decoded map against the same table, so the two lookups can't
// drift apart.
TEST(FindRun, MapsVcnsThroughTheRuns) {
    const ByteVector bytes = attribute_with_runs(kExampleRuns, 0, 47);
    const Attribute attribute{bytes};
    const auto map = RunMap::decode(attribute);
    ASSERT_TRUE(map);
    struct Case {
        int64_t vcn;
        bool covered;
        int64_t lcn;
        int64_t left;
    };
    // The runs cover VCNs 0-23, 24-31 and 32-47. VCN 30 is 6 clusters into the second run, hence
    // LCN 22052 + 6 = 22058 with 2 clusters left, counting itself. VCN 35 lies in the sparse run,
    // which reports LCN 0 and 48 - 35 = 13 clusters left. 48 and -1 are just outside either end.
    const Case cases[] = {
        {0, true, 22068, 24}, {23, true, 22091, 1}, {24, true, 22052, 8}, {30, true, 22058, 2},
        {35, true, 0, 13},    {47, true, 0, 1},     {48, false, 0, 0},    {-1, false, 0, 0},
    };
    for (const Case& c : cases) {
        // -7 is no valid answer for either output, so a value left unwritten shows up.
        int64_t lcn = -7;
        int64_t left = -7;
        EXPECT_EQ(find_run(attribute, c.vcn, lcn, left), c.covered) << c.vcn;
        if (c.covered) {
            EXPECT_EQ(lcn, c.lcn) << c.vcn;
            EXPECT_EQ(left, c.left) << c.vcn;
        } else {
            EXPECT_EQ(lcn, -7) << "outputs stay untouched";
        }
        int64_t map_lcn = -7;
        int64_t map_left = -7;
        EXPECT_EQ(map->find(c.vcn, map_lcn, map_left), c.covered) << c.vcn;
        if (c.covered) {
            EXPECT_EQ(std::pair(map_lcn, map_left), std::pair(c.lcn, c.left)) << c.vcn;
        }
    }
}

// The plain walk serves as the reference for the map's search. The fixed seed makes a failing
// trial repeatable.
TEST(FindRun, BinarySearchAgreesWithTheWalkOnRandomRunLists) {
    std::mt19937_64 random(4);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<ImageRun> runs;
        int64_t lcn = 1000;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            const bool sparse = random() % 4 == 0;
            const int64_t clusters = 1 + static_cast<int64_t>(random() % 70000);
            lcn += static_cast<int64_t>(random() % 200000) - 90000;
            // A real run must keep an LCN of at least 1, because LCN 0 stands for a sparse run in
            // the list handed to the builder. The step above ranges from -90000 to 109999, so it
            // can go below that.
            if (lcn < 1) lcn = 1 + static_cast<int64_t>(random() % 50);
            runs.push_back({sparse ? 0 : lcn, clusters});
        }
        // Every third list starts at VCN 100, as a later piece of a split attribute would, so
        // lookups must subtract the first VCN.
        const int64_t first_vcn = trial % 3 == 0 ? 100 : 0;
        testing::NonResidentOptions options;
        options.first_vcn = first_vcn;
        const ByteVector bytes = testing::non_resident_attribute(0x80, runs, 0, 4096, options);
        const Attribute attribute{bytes};
        const auto map = RunMap::decode(attribute);
        ASSERT_TRUE(map);
        for (int probe = 0; probe < 300; ++probe) {
            // Probes reach from two VCNs before the start to just past the longest possible list
            // (count runs of 70000 clusters), so misses on both sides are tried as well as hits.
            const int64_t vcn = first_vcn - 2 + static_cast<int64_t>(random() % (count * 70000 + 5));
            int64_t walk_lcn = 0, walk_left = 0, map_lcn = 0, map_left = 0;
            const bool walked = find_run(attribute, vcn, walk_lcn, walk_left);
            ASSERT_EQ(map->find(vcn, map_lcn, map_left), walked) << vcn;
            if (walked) {
                ASSERT_EQ(std::pair(map_lcn, map_left), std::pair(walk_lcn, walk_left)) << vcn;
            }
        }
    }
}

// One bad entry discards the whole attribute; the good runs before it are not used.
TEST(FindRun, CorruptRunListsMakeTheAttributeAbsent) {
    struct Case {
        const char* what;
        ByteVector runs;
    };
    // In the first case the third entry announces an offset byte that isn't there. In the LCN
    // cases the first offset is valid and the sum with the second is not: 16 - 32 = -16, and twice
    // INT64_MAX overflows. In the last, a sparse run of INT64_MAX clusters is followed by 5 more,
    // which overflows the VCN.
    const Case cases[] = {
        // Eight bytes fill the attribute exactly: the last entry is cut off by its end.
        {"no end of list", hex({0x11, 0x04, 0x10, 0x11, 0x04, 0x10, 0x11, 0x04})},
        {"count wider than 64 bits", hex({0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00})},
        {"LCN below zero", hex({0x11, 0x04, 0x10, 0x11, 0x04, 0xE0, 0x00})},
        {"LCN past 2^63", hex({0x81, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81, 0x04, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00})},
        {"VCN past 2^63", hex({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x05, 0x00})},
    };
    for (const Case& c : cases) {
        const ByteVector bytes = attribute_with_runs(c.runs, 0, 10);
        ByteVector record(1024);
        write_le<uint16_t>(record, 0x14, 0x38);
        std::copy(bytes.begin(), bytes.end(), record.begin() + 0x38);
        write_le<uint32_t>(record, 0x38 + bytes.size(), 0xFFFFFFFF);
        // The damage must be noticed both by the attribute walk and by decoding the attribute
        // directly, since either can be the first to see it.
        EXPECT_FALSE(find_attribute(record, 0x80, 0)) << c.what;
        EXPECT_FALSE(RunMap::decode(Attribute{bytes})) << c.what;
    }
}

// The span is the last VCN plus one, taken from the header and not from the runs, which is why an
// empty run list will do here. At INT64_MAX it stays put instead of wrapping, and anything below
// -1 counts as 0.
TEST(ClusterSpan, CountsTheLastVcnInSixtyFourBits) {
    const std::pair<int64_t, int64_t> cases[] = {
        {-1, 0},                                        // empty
        {0, 1},
        {0x7FFFFFFF, int64_t{1} << 31},
        {int64_t{1} << 31, (int64_t{1} << 31) + 1},     // a sparse file past VCN 2^31
        {0xFFFFFFFF, int64_t{1} << 32},
        {int64_t{1} << 40, (int64_t{1} << 40) + 1},
        {INT64_MAX, INT64_MAX},                         // no overflow
        {-5, 0},                                        // damaged
        {INT64_MIN, 0},
    };
    for (const auto& [last, span] : cases) {
        const ByteVector bytes = attribute_with_runs(hex({0x00}), 0, last);
        EXPECT_EQ(Attribute{bytes}.cluster_span(), span) << last;
    }
}

// The array at 0x30 holds the sequence number followed by one saved word per 512-byte block, so
// the count of 3 means two blocks, whose last words sit at 510 and 1022.
TEST(ApplyFixups, RestoresTheLastWordOfEachBlock) {
    ByteVector record(1024);
    write_le<uint16_t>(record, 0x04, 0x30);
    write_le<uint16_t>(record, 0x06, 3);
    write_le<uint16_t>(record, 0x30, 0x0A0B);  // sequence number
    write_le<uint16_t>(record, 0x32, 0x1122);
    write_le<uint16_t>(record, 0x34, 0x3344);
    write_le<uint16_t>(record, 510, 0x0A0B);
    write_le<uint16_t>(record, 1022, 0x0A0B);
    ASSERT_TRUE(apply_fixups(record));
    EXPECT_EQ(u16le(record, 510), 0x1122);
    EXPECT_EQ(u16le(record, 1022), 0x3344);

    // Entries for blocks past the record's end are not applied.
    ByteVector small(512);
    // The sequence number is left at 0 and so is the word at 510, so the block passes the torn
    // check. The second entry, 0x7788, belongs to a block ending at 1022, which this 512-byte
    // record doesn't have.
    write_le<uint16_t>(small, 0x04, 0x30);
    write_le<uint16_t>(small, 0x06, 3);
    write_le<uint16_t>(small, 0x32, 0x5566);
    write_le<uint16_t>(small, 0x34, 0x7788);
    ASSERT_TRUE(apply_fixups(small));
    EXPECT_EQ(u16le(small, 510), 0x5566);

    // An array that reaches past the record makes it unusable.
    ByteVector outside(1024);
    // Three words from 1020 would end at 1026, two bytes past the record.
    write_le<uint16_t>(outside, 0x04, 1020);
    write_le<uint16_t>(outside, 0x06, 3);
    // Starts as true to prove that the call itself clears it: a record that is malformed but not
    // torn must be told apart from a torn one.
    bool torn_flag = true;
    EXPECT_FALSE(apply_fixups(outside, &torn_flag));
    EXPECT_FALSE(torn_flag);

    // A block whose last word is not the sequence number was torn by an
    // interrupted write: nothing is applied.
    ByteVector torn(1024);
    write_le<uint16_t>(torn, 0x04, 0x30);
    write_le<uint16_t>(torn, 0x06, 3);
    write_le<uint16_t>(torn, 0x30, 0x0A0B);
    write_le<uint16_t>(torn, 0x32, 0x1122);
    write_le<uint16_t>(torn, 510, 0x0A0B);
    write_le<uint16_t>(torn, 1022, 0x0A0C);
    EXPECT_FALSE(apply_fixups(torn, &torn_flag));
    EXPECT_TRUE(torn_flag);
    // The first block matched, yet its word is still the sequence number: all blocks are checked
    // before the first one is changed.
    EXPECT_EQ(u16le(torn, 510), 0x0A0B);
}

// A record of the given attributes, in order, ended by the end marker.
ByteVector record_of(const std::vector<ByteVector>& attributes, std::size_t size = 1024) {
    // Each attribute is placed directly behind the one before by its vector's size, so its own
    // length field has to equal that size for a walk to find the next. The caller must leave room
    // for the end marker.
    ByteVector record(size);
    write_le<uint16_t>(record, 0x14, 0x38);
    std::size_t at = 0x38;
    for (const ByteVector& attribute : attributes) {
        std::copy(attribute.begin(), attribute.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
        at += attribute.size();
    }
    write_le<uint32_t>(record, at, 0xFFFFFFFF);
    return record;
}

// The default parent, 5, is the record number of the volume's root folder.
ByteVector file_name(std::u16string_view name, uint8_t name_space, uint64_t parent = 5) {
    return testing::resident_attribute(0x30, testing::file_name_value(parent, name, name_space));
}

TEST(FindAttribute, SkipCountsEveryAttributeWhateverItsType) {
    // Positions in the record are 0 for 0x10, 1 and 2 for the two names, 3 for the data. A skip of
    // 2 therefore gives the second name, while a skip of 1 still gives the first, because it only
    // passes the 0x10 attribute.
    const ByteVector record = record_of({testing::resident_attribute(0x10, testing::standard_information_value(1, 2)),
                                         file_name(u"LETTER~1.TXT", 2), file_name(u"Letter to Ann.txt", 1),
                                         testing::resident_attribute(0x80, testing::bytes_of("hello"))});
    // Identifies an attribute by where its bytes lie in the record, which works because a found
    // attribute is a view into the record and not a copy.
    const auto offset_of = [&](std::optional<Attribute> found) -> long {
        return found ? static_cast<long>(found->bytes.data() - record.data()) : -1;
    };
    const long first_name = offset_of(find_attribute(record, 0x30, 0));
    const long second_name = offset_of(find_attribute(record, 0x30, 2));
    EXPECT_NE(first_name, -1);
    EXPECT_GT(second_name, first_name);
    EXPECT_EQ(offset_of(find_attribute(record, 0x30, 1)), first_name);
    EXPECT_EQ(offset_of(find_attribute(record, 0x30, 3)), -1);
    EXPECT_EQ(offset_of(find_attribute(record, 0x10, 1)), -1);
    EXPECT_NE(offset_of(find_attribute(record, 0x80, 3)), -1);

    std::vector<long> visited;
    for_each_attribute(record, 0x30, [&](const Attribute& a) { visited.push_back(offset_of(a)); });
    EXPECT_EQ(visited, (std::vector<long>{first_name, second_name}));
}

TEST(FindAttribute, PassesOverNamedStreamsAndComparesTheLowTypeBits) {
    const ByteVector stream = testing::resident_attribute(0x80, testing::bytes_of("hidden"), u"Zone.Identifier");
    ByteVector high_type = testing::resident_attribute(0x80, testing::bytes_of("content"));
    // The upper half of the type, 0x1234, must be ignored for this to match 0x80.
    write_le<uint32_t>(high_type, 0, 0x12340080);
    const ByteVector record = record_of({stream, high_type});
    const auto data = find_attribute(record, 0x80, 0);
    ASSERT_TRUE(data);
    // Seven bytes is "content"; the named stream's "hidden" would give 6.
    EXPECT_EQ(data->value_length(), 7u);
}

// Two outcomes are kept apart: a bad attribute length ends the walk, since the next attribute
// can't be located, whereas a bad interior only hides that one attribute.
TEST(FindAttribute, StructuresReachingPastTheirContainerAreAbsent) {
    const ByteVector data = testing::resident_attribute(0x80, testing::bytes_of("content"));
    const ByteVector name = file_name(u"a.txt", 1);
    struct Case {
        const char* what;
        ByteVector record;
        uint16_t type;
        bool found;
    };
    std::vector<Case> cases;
    {
        ByteVector r = record_of({name, data});
        write_le<uint32_t>(r, 0x38 + 4, 5000);  // the first attribute's length
        cases.push_back({"attribute past the record ends the walk", r, 0x80, false});
    }
    {
        ByteVector r = record_of({name, data});
        // With length 0 the walk would never advance, so it has to stop here, and the data
        // attribute behind is not reached.
        write_le<uint32_t>(r, 0x38 + 4, 0);
        cases.push_back({"attribute of length 0 ends the walk", r, 0x80, false});
    }
    {
        ByteVector bad = data;
        write_le<uint32_t>(bad, 0x10, 4000);  // value length
        cases.push_back({"resident value past its attribute", record_of({bad}), 0x80, false});
    }
    {
        ByteVector bad = data;
        // The attribute's own length is still right, so the walk can step over it to the good
        // copy.
        write_le<uint32_t>(bad, 0x10, 4000);
        cases.push_back({"a malformed attribute is passed over", record_of({bad, data}), 0x80, true});
    }
    {
        ByteVector r = record_of({data});
        // Only 2 bytes remain there, less than the 4-byte type field.
        write_le<uint16_t>(r, 0x14, 1022);  // first attribute at the record's very end
        cases.push_back({"first attribute offset past the record", r, 0x80, false});
    }
    {
        ByteVector r = record_of({data});
        // Clearing one byte turns the marker into 0xFFFFFF00, an ordinary type whose length field
        // then reads as 0.
        r[0x38 + data.size()] = std::byte{0};  // end marker gone: the rest of the record is zeros
        cases.push_back({"a missing end marker stops at the zero length", r, 0x80, true});
    }
    {
        ByteVector small = testing::non_resident_attribute(0x80, {{100, 4}}, 16384, 4096);
        // The length field is set to match the cut, so the attribute fits its record and only the
        // header is too short: the size fields from 0x30 on are gone.
        small.resize(0x30);
        write_le<uint32_t>(small, 4, 0x30);
        cases.push_back({"non-resident header cut short", record_of({small}), 0x80, false});
    }
    for (const Case& c : cases) EXPECT_EQ(find_attribute(c.record, c.type, 0).has_value(), c.found) << c.what;
}

TEST(BitmapBit, CountsFromTheLeastSignificantBit) {
    // 0x05 sets bits 0 and 2, and 0x80 in the second byte sets bit 15. Bits past the end read as
    // clear.
    const ByteVector bitmap = hex({0x05, 0x80});
    EXPECT_TRUE(bitmap_bit(bitmap, 0));
    EXPECT_FALSE(bitmap_bit(bitmap, 1));
    EXPECT_TRUE(bitmap_bit(bitmap, 2));
    EXPECT_TRUE(bitmap_bit(bitmap, 15));
    EXPECT_FALSE(bitmap_bit(bitmap, 16));  // past the end
    EXPECT_FALSE(bitmap_bit(bitmap, 0xFFFFFFFF));
}

TEST(FiletimeToUnix, TruncatesTowardZero) {
    EXPECT_EQ(filetime_to_unix(116444736000000000), 0);
    EXPECT_EQ(filetime_to_unix(116444736000000000 + 19999999), 1);
    EXPECT_EQ(filetime_to_unix(116444736000000000 - 19999999), -1);
    EXPECT_EQ(filetime_to_unix(0), -11644473600);
    EXPECT_EQ(filetime_to_unix(INT64_MIN), -933981677285);
    EXPECT_EQ(filetime_to_unix(INT64_MAX), (INT64_MAX - 116444736000000000) / 10000000);
    EXPECT_DOUBLE_EQ(ntfs_date_time(116444736000000000), 25569.0);
    EXPECT_DOUBLE_EQ(ntfs_date_time(116444736000000000 + 864000000000 / 2), 25569.5);
}

TEST(Rating, RoundsHalvesToEven) {
    struct Case {
        int64_t free, used;
        int32_t percent;
    };
    const Case cases[] = {{6, 2, 75}, {1, 1, 50}, {1, 7, 12}, {3, 5, 38}, {0, 0, 0}, {0, 5, 0},
                          {5, 0, 100}, {1, 2, 33}, {2, 1, 67}, {1, 199, 0}, {3, 197, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(percent_rounded_half_even(c.free, c.used), c.percent) << c.free << "/" << c.used;
}

}  // namespace
}  // namespace tallowin
