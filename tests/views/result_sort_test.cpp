// The orders of the findings and of a drive's folder table.
#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <set>

#include <gtest/gtest.h>

#include "findings.h"
#include "support/recording_host.h"
#include "views/folder_filter.h"
#include "views/result_sort.h"
#include "views/text_compare.h"

namespace tallowin {
namespace {

using testing::add_finding;
using testing::Finding;
using testing::RecordingHost;

TEST(TextCompare, UpperCasesOnlyAToZAndPutsPrefixesFirst) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // The last row depends on unsigned bytes: 0xC3 is 195 and 'Z' is 90, so é sorts after Z. Read
    // as signed, 0xC3 would be -61 and the sign would flip.
    const Case cases[] = {
        {"readme.txt", "README.TXT", 0},
        {"Photo.JPG", "photo.jpg", 0},
        {"abc", "abd", -1},
        {"ab", "abc", -1},           // a prefix sorts first
        {"", "a", -1},
        {"_x", "ax", 1},             // '_' (0x5F) after 'A' (0x41) once a is upper-cased
        {"\xC3\xA9", "\xC3\x89", 1},  // é and É stay different bytes
        {"\xC3\xA9", "Z", 1},         // bytes compare unsigned
    };
    // Reduces a result to -1, 0 or 1, so that the test checks the direction and not the size of
    // the number returned.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compare_upper_ascii(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
        // Swapping the operands must negate the sign, since a sort whose comparison answers
        // inconsistently may misplace records. Equal pairs stay at 0 both ways.
        EXPECT_EQ(sign(compare_upper_ascii(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
    }
}

// Findings whose keys are all different and in no key's order.
void add_mixed_findings(Session& session) {
    const Finding findings[] = {
        {"delta.doc", "C:\\b\\", 500, 0, 3.5, 10.25},
        {"Alpha.txt", "C:\\", 70000, 100, 1.0, 12.0},
        {"charlie", "C:\\a\\z\\", 3, -3, 7.25, 11.0},
        {"bravo.bin", "C:\\A\\", 1000000, 67, 2.0, 9.5},
        {"echo.jpg", "C:\\a\\Z\\y\\", 42, 34, 8.0, 13.75},
        {"Foxtrot.gz", "C:\\B\\a\\", 0, -1, 0.0, 0.0},
        {"golf", "D:\\", 7, 1, 5.5, 14.0},
        // Texts that agree beyond their first 16 bytes, or differ only in case
        // or past ASCII.
        {"A long shared beginning, then b", "C:\\Shared folder name\\two\\", 8, 2, 1.5, 1.0},
        {"a LONG shared beginning", "C:\\Shared folder name\\", 9, 3, 1.25, 2.0},
        {"A long shared beginning, then A", "C:\\shared folder name\\one\\", 10, 4, 1.75, 3.0},
        {"\xC3\x89t\xC3\xA9.txt", "C:\\\xC3\xA9t\xC3\xA9\\", 11, 5, 0.5, 4.0},
    };
    for (const Finding& finding : findings) add_finding(session, finding);
}

// Compares neighbours only, which is enough because the orders are transitive. The checks are
// strict, so a new row in add_mixed_findings that ties with another on some key would fail here.
TEST(SortFiles, OrdersByEachKeyInItsDirection) {
    using Check = std::function<bool(const FileInfo&, const FileInfo&)>;  // may a go right before b?
    // Scan order, names and paths run upwards; status, size and both dates run downwards, with the
    // best, largest or latest first.
    const std::map<int, Check> checks = {
        {kSortNone, [](const FileInfo& a, const FileInfo& b) { return a.entry_id < b.entry_id; }},
        {kSortFilename, [](const FileInfo& a, const FileInfo& b) { return compare_upper_ascii(a.name, b.name) < 0; }},
        {kSortPath, [](const FileInfo& a, const FileInfo& b) { return compare_upper_ascii(a.path, b.path) < 0; }},
        {kSortStatus, [](const FileInfo& a, const FileInfo& b) { return a.status > b.status; }},
        {kSortSize, [](const FileInfo& a, const FileInfo& b) { return a.size > b.size; }},
        {kSortCreated, [](const FileInfo& a, const FileInfo& b) { return a.created > b.created; }},
        {kSortModified, [](const FileInfo& a, const FileInfo& b) { return a.modified > b.modified; }},
    };
    // A new session for each key makes the sort start from scan order instead of from the previous
    // key's result.
    for (const auto& [key, in_order] : checks) {
        RecordingHost host;
        Session session(host);
        add_mixed_findings(session);
        sort_files(session, key);
        std::vector<std::string> names;
        for (int32_t i = 0; i < session.FoundCount; ++i) {
            names.push_back(session.FoundFiles[i].name.str());
            if (i > 0) {
                EXPECT_TRUE(in_order(session.FoundFiles[i - 1], session.FoundFiles[i])) << "key " << key << " at " << i;
            }
        }
        std::sort(names.begin(), names.end());
        // Eleven names, all of them different, show that sorting neither lost a record nor wrote
        // one over another.
        EXPECT_EQ(names.size(), 11u) << "key " << key;
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 11u) << "key " << key;
    }
}

// Here ties are wanted: "C:\A\" and "c:\a\" compare as equal, so their ten findings form one run
// in which the two spellings may mix.
TEST(SortFiles, GroupsFindingsThatShareAPath) {
    // Paths repeat (one per folder) and come back in any order; some differ
    // only in letter case, which the path order does not tell apart.
    const char* const paths[] = {"C:\\b\\", "C:\\A\\", "C:\\a\\z\\", "c:\\a\\", "C:\\", "D:\\"};
    RecordingHost host;
    Session session(host);
    // 7 leaves 1 when divided by 6, so the index is i % 6: f0 and f6 both get "C:\b\", f1 and f7
    // get "C:\A\". Each path gets five findings, and no two neighbours start out with the same
    // one.
    for (int i = 0; i < 30; ++i) add_finding(session, {"f" + std::to_string(i), paths[(i * 7) % 6]});
    sort_files(session, kSortPath);
    std::multiset<std::string> names;
    for (int32_t i = 0; i < session.FoundCount; ++i) {
        names.insert(session.FoundFiles[i].name.str());
        if (i > 0) {
            // Less or equal, because neighbours that share a path compare as 0.
            EXPECT_LE(compare_upper_ascii(session.FoundFiles[i - 1].path, session.FoundFiles[i].path), 0) << i;
        }
    }
    EXPECT_EQ(names.size(), 30u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 30u);
}

TEST(SortFiles, RunsStatusFromVeryGoodToTheNegativeCodes) {
    RecordingHost host;
    Session session(host);
    // Status is the only field that differs. The values mix percentages with negative codes and
    // fit the int8_t that add_finding narrows them to.
    for (const int status : {-2, 0, 34, -3, 100, 1, -1, 67}) add_finding(session, {"f", "C:\\", 1, status});
    sort_files(session, kSortStatus);
    std::vector<int> statuses;
    for (int32_t i = 0; i < session.FoundCount; ++i) statuses.push_back(session.FoundFiles[i].status);
    EXPECT_EQ(statuses, (std::vector<int>{100, 67, 34, 1, 0, -1, -2, -3}));
}

TEST(SortFiles, KeyNoneRestoresScanOrderAndOtherKeysChangeNothing) {
    RecordingHost host;
    Session session(host);
    add_mixed_findings(session);
    sort_files(session, kSortSize);
    // None of these keys names an order. The list stays as the size sort left it, with the 1000000
    // bytes of bravo.bin first.
    for (const int key : {-1, 7, 100}) {
        const std::string first = session.FoundFiles[0].name.str();
        sort_files(session, key);
        EXPECT_EQ(session.FoundFiles[0].name.str(), first) << key;
    }
    sort_files(session, kSortNone);
    // add_finding numbered the records from 0, so scan order is back when each entry_id equals its
    // position.
    for (int32_t i = 0; i < session.FoundCount; ++i) EXPECT_EQ(session.FoundFiles[i].entry_id, i);
}

TEST(SortFiles, EqualKeysKeepEveryRecord) {
    RecordingHost host;
    Session session(host);
    // The findings get the same name, path, size and status, so entry_id is what tells them apart
    // afterwards.
    for (int i = 0; i < 6000; ++i) add_finding(session, {"same", "C:\\", 5}).entry_id = i;
    // The sorts run one after another on the same list, so a record lost under one key would still
    // be missing at the end.
    for (int key = 0; key < kSortKeyCount; ++key) sort_files(session, key);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < session.FoundCount; ++i) ids.push_back(session.FoundFiles[i].entry_id);
    std::sort(ids.begin(), ids.end());
    // ASSERT ends the loop at the first gap; EXPECT could report thousands of shifted ids after
    // one loss.
    for (int32_t i = 0; i < 6000; ++i) ASSERT_EQ(ids[i], i);
}

TEST(SortView, SortsNothingWhileTheListIsEmpty) {
    RecordingHost host;
    Session session(host);
    ViewState views;
    add_mixed_findings(session);
    // The made-up findings lie in the root folder, so folder 77 matches none of them and the view
    // has no rows.
    set_folder_filter(session, views, 77, 'c', 0);  // a folder without findings
    ASSERT_TRUE(session.ViewOrder.empty());
    EXPECT_FALSE(sort_view(session, views, kSortSize));
    // The records themselves must stay put too: delta.doc was added first and is still first.
    EXPECT_EQ(session.FoundFiles[0].name.str(), "delta.doc");

    set_folder_filter(session, views, kAllFindings);
    EXPECT_TRUE(sort_view(session, views, kSortSize));
    EXPECT_EQ(session.FoundFiles[0].name.str(), "bravo.bin");
    // The rows follow the new order under the same selection.
    std::vector<int32_t> every_row(static_cast<std::size_t>(session.FoundCount));
    // The sort moves the records, not just the rows, so a view of all findings reads 0, 1, 2 and
    // so on again.
    std::iota(every_row.begin(), every_row.end(), 0);
    EXPECT_EQ(session.ViewOrder, every_row);
}

TEST(SortFolders, OrdersByParentAndFindsTheFirstRecordOfAnIdAfterwards) {
    RecordingHost host;
    Session session(host);
    DriveInfo drive;
    drive.letter = 'c';
    drive.file_system = FileSystem::ntfs;
    session.DriveList.push_back(drive);
    session.CurrentDrive = 0;
    // Id 9 is listed twice, first below parent 20 and later below parent 6. Sorting by parent
    // turns these two around.
    append_folder(session, 9, 20, "first nine", false);
    append_folder(session, 30, 20, "late", false);
    append_folder(session, 20, 5, "top", false);
    append_folder(session, 9, 6, "second nine", true);
    sort_folders(session.DriveList[0]);

    std::vector<int32_t> parents;
    for (int32_t i = 0; i < session.DriveList[0].folder_count; ++i)
        parents.push_back(session.DriveList[0].folders[i].parent_id);
    EXPECT_EQ(parents, (std::vector<int32_t>{5, 6, 20, 20}));
    std::string name;
    int32_t parent = 0;
    // After the sort the record below parent 6 comes before the one below 20, so the lookup yields
    // "second nine", though it was appended last.
    ASSERT_TRUE(find_folder(session, 9, name, parent));
    EXPECT_EQ(name, "second nine");
    EXPECT_EQ(parent, 6);
}

}  // namespace
}  // namespace tallowin
