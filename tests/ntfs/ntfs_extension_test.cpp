// Records whose attributes continue in extension records named by their own
// $ATTRIBUTE_LIST: names, parents, the size, the rating and the recovery
// follow them; extension records are never findings of their own.
#include <gtest/gtest.h>

#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_recover.h"
#include "ntfs_test_support.h"
#include "support/test_files.h"

namespace tallowin {
namespace {

using namespace testing;

constexpr int64_t kCluster = 4096;

ByteVector attribute_list(const std::vector<AttributeListEntry>& entries) {
    return resident_attribute(0x20, attribute_list_value(entries));
}

// Makes record `extension` of a built image name `base` as its base record.
void set_base(const NtfsImageBuilder& builder, ByteVector& image, int32_t extension, uint64_t base) {
    write_le<uint64_t>(image, static_cast<std::size_t>(builder.record_offset(extension)) + ntfs_record::kBaseRecord,
                       base);
}

struct Layout {
    NtfsImageBuilder builder;
    ByteVector content;  // split.bin's bytes
    ByteVector image;
};

// A live folder "Projects" (30) whose $FILE_NAME lives in extension record
// 31; in it the deleted split.bin (41), whose $DATA holds clusters 0-2 in
// the base record and 3-4 in its deleted extension record 42 (which also
// carries a $FILE_NAME of its own); and the deleted "moved name.txt" (50),
// whose only $FILE_NAME lives in extension record 51.
Layout split_records(uint64_t base_of_42 = 41) {
    Layout layout;
    NtfsImageBuilder& b = layout.builder;
    b.record(30).in_use().directory().times(kCreated, kChanged).add(attribute_list({{0x10, 0, 30, 0}, {0x30, 0, 31, 1}}));
    b.record(31).in_use().file_name(5, u"Projects");

    const int64_t size = 5 * kCluster - 100;
    NonResidentOptions first;
    first.allocated_size = 5 * kCluster;
    b.record(41).times(kCreated, kChanged).add(attribute_list({{0x10, 0, 41, 0}, {0x30, 0, 41, 1}, {0x80, 0, 41, 2}, {0x80, 3, 42, 0}}));
    b.record(41).file_name(30, u"split.bin").add(b.non_resident_data({{100, 3}}, size, first));
    NonResidentOptions second;
    second.first_vcn = 3;
    b.record(42).file_name(30, u"extension.bin").add(b.non_resident_data({{200, 2}}, 0, second));
    const ByteVector head = pattern(3 * kCluster, 1);
    const ByteVector tail = pattern(2 * kCluster, 2);
    b.write_clusters(100, head);
    b.write_clusters(200, tail);
    b.mark_used(201);  // taken since: 4 of the 5 clusters are still free
    layout.content = head;
    layout.content.insert(layout.content.end(), tail.begin(), tail.end());
    layout.content.resize(static_cast<std::size_t>(size));

    b.record(50).times(kCreated, kChanged).add(attribute_list({{0x10, 0, 50, 0}, {0x30, 0, 51, 0}, {0x80, 0, 50, 1}}));
    b.record(50).resident_data(bytes_of("moved"));
    b.record(51).file_name(5, u"moved name.txt");

    layout.image = b.build();
    set_base(b, layout.image, 31, 30);
    set_base(b, layout.image, 42, base_of_42);
    set_base(b, layout.image, 51, 50);
    return layout;
}

const FileInfo* finding(const std::vector<FileInfo>& found, int32_t record) {
    for (const FileInfo& file : found)
        if (file.entry_id == record) return &file;
    return nullptr;
}

TEST(NtfsExtensionRecords, NamesPathsSizeRatingAndContentFollowTheAttributeList) {
    const Layout layout = split_records();
    NtfsDrive drive(layout.image);
    const auto found = drive.scan();
    ASSERT_EQ(found.size(), 2u) << "extension records are not findings";

    const FileInfo* split = finding(found, 41);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->name.str(), "split.bin");
    EXPECT_EQ(split->path.str(), "C:\\Projects\\");
    EXPECT_EQ(split->size, static_cast<int64_t>(layout.content.size()));
    EXPECT_EQ(split->status, 80);

    const FileInfo* moved = finding(found, 50);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->name.str(), "moved name.txt");
    EXPECT_EQ(moved->path.str(), "C:\\");
    EXPECT_EQ(moved->size, 5);

    RecoveryTarget target("ntfs-extension");
    const FileOutcome outcome = recover_ntfs_file(drive.session, *split, target.file());
    EXPECT_TRUE(outcome.done_whole());
    EXPECT_TRUE(read_file(target.file()) == layout.content);
}

TEST(NtfsExtensionRecords, AnExtensionRecordGivenToAnotherFileIsNotFollowed) {
    // Record 42 now names record 77 as its base: its runs are not split.bin's.
    const Layout layout = split_records(77);
    NtfsDrive drive(layout.image);
    const auto found = drive.scan();
    const FileInfo* split = finding(found, 41);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->status, 100) << "only the base record's 3 clusters are rated";
    RecoveryTarget target("ntfs-extension");
    const FileOutcome outcome = recover_ntfs_file(drive.session, *split, target.file());
    EXPECT_FALSE(outcome.done_whole());
    const ByteVector written = read_file(target.file());
    ASSERT_GE(written.size(), 3 * static_cast<std::size_t>(kCluster));
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + 3 * kCluster, layout.content.begin()));
}

}  // namespace
}  // namespace tallowin
