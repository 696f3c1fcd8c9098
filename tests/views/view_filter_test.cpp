// The view filter and the selection that decides the visible rows.
#include <gtest/gtest.h>

#include "findings.h"
#include "core/date_time.h"
#include "support/recording_host.h"
#include "views/folder_filter.h"
#include "views/view_filter.h"

namespace tallowin {
namespace {

using testing::add_finding;
using testing::Finding;
using testing::RecordingHost;

// Dereferences the result of encode_date_time unchecked, so callers must pass a date and time that
// really exist. Seconds are fixed at zero.
DateTime day(int year, int month, int date, int hour = 0, int minute = 0) {
    return *encode_date_time(year, month, date, hour, minute, 0);
}

// Builds the FileInfo by hand, with no session behind it. Folder and drive letter are not copied,
// so no case below can depend on them. The cast to int8_t keeps the negative statuses, such as -1
// and -3, intact.
FileInfo finding(const Finding& made) {
    FileInfo file;
    file.name = made.name;
    file.path = made.path;
    file.size = made.size;
    file.status = static_cast<int8_t>(made.status);
    file.created = made.created;
    file.modified = made.modified;
    return file;
}

// Every case goes through filter_from_dialog before passes_filter, so the bounds checked here are
// those of the conversion and the comparison together.
TEST(PassesFilter, AppliesEachTestWithItsExactBounds) {
    const DateTime d = day(2021, 3, 14);
    FilterDialogValues on_day;
    on_day.date_checked = true;
    // The from time is later than the to time on purpose: compared as they stand, 0.7 to 0.2 would
    // be an empty range and the 13:00 case would fail.
    on_day.from_date = d + 0.7;  // only the day of the dialog's dates counts
    on_day.to_date = d + 0.2;
    FilterDialogValues created_on_day = on_day;
    created_on_day.date_kind = kDateCreated;
    // Sizes are entered in Kb of 1024 bytes but compared in bytes, so 10 here puts the limit at
    // 10240.
    const auto sized = [](int kind, int64_t kb) {
        FilterDialogValues values;
        values.size_checked = true;
        values.size_kind = kind;
        values.size_kb = kb;
        return values;
    };
    // Name test switched on with no text to look for. The table expects this to reject a file, not
    // to let everything through.
    FilterDialogValues empty_name;
    empty_name.name_checked = true;
    FilterDialogValues temp_name = empty_name;
    temp_name.name = "temp";
    FilterDialogValues hide_overwritten;
    hide_overwritten.hide_overwritten = true;
    FilterDialogValues hide_temporary;
    hide_temporary.hide_temporary = true;

    struct Case {
        const char* what;
        FilterDialogValues values;
        Finding file;
        bool passes;
    };
    // Both limits of a range are exclusive. A file dated exactly d or d + 1 fails, 10240 bytes
    // fails "at least 10 Kb" while 10241 passes, and an empty file fails "at most 0 Kb" because 0
    // is not below 0. Hiding overwritten files drops status 0 alone; negative codes and 1 stay
    // visible.
    const Case cases[] = {
        {"no test on", {}, {"anything"}, true},
        {"empty name text", empty_name, {"a.txt"}, false},
        {"text inside the name", temp_name, {"invoice_TEMP.doc"}, true},
        {"text at the start", temp_name, {"Temp1.txt"}, true},
        {"other text", temp_name, {"tmp.doc"}, false},
        {"modified in the day", on_day, {"f", "C:\\", 1, 100, 0, d + 13.0 / 24}, true},
        {"modified at the day's start", on_day, {"f", "C:\\", 1, 100, 0, d}, false},
        {"modified the next day", on_day, {"f", "C:\\", 1, 100, 0, d + 1}, false},
        {"created in the day", created_on_day, {"f", "C:\\", 1, 100, d + 0.5, 0}, true},
        {"created another day", created_on_day, {"f", "C:\\", 1, 100, d - 3, d + 0.5}, false},
        {"at least 10 Kb, equal", sized(kSizeAtLeast, 10), {"f", "C:\\", 10240}, false},
        {"at least 10 Kb, one more", sized(kSizeAtLeast, 10), {"f", "C:\\", 10241}, true},
        {"at most 0 Kb", sized(kSizeAtMost, 0), {"f", "C:\\", 0}, false},
        {"at most 1 Kb", sized(kSizeAtMost, 1), {"f", "C:\\", 1023}, true},
        {"overwritten", hide_overwritten, {"f", "C:\\", 1, 0}, false},
        {"error code", hide_overwritten, {"f", "C:\\", 1, -1}, true},
        {"encrypted", hide_overwritten, {"f", "C:\\", 1, -3}, true},
        {"bad", hide_overwritten, {"f", "C:\\", 1, 1}, true},
        {"temp folder", hide_temporary, {"report.doc", "C:\\Windows\\Temp\\"}, false},
        {"tmp name", hide_temporary, {"data.tmp"}, false},
        {"tmp folder only", hide_temporary, {"report.doc", "C:\\TMP\\"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(passes_filter(filter_from_dialog(c.values), finding(c.file)), c.passes) << c.what;
}

// The empty braces give a default filter with every switch off; a single switch is enough to
// change the text.
TEST(FilterStatus, IsOnWhenAnySwitchIs) {
    RecordingHost host;
    Session session(host);
    EXPECT_EQ(filter_status_text(session, {}), "Filter OFF");
    TCustomFilter filter;
    filter.hide_temporary = true;
    EXPECT_EQ(filter_status_text(session, filter), "Filter ON");
}

class SetFolderFilterTest : public ::testing::Test {
protected:
    // The rows get indexes 0 to 4 in this order, and the tests expect those numbers. Folder id 10
    // exists on both C and D, so an id without its letter is ambiguous. Rows 3 and 4 have status 0
    // for the overwritten filter.
    void SetUp() override {
        add_finding(session, {"root.txt", "C:\\", 1, 100, 0, 0, 5, 'c'}).type_id = 42;
        add_finding(session, {"docs.txt", "C:\\Docs\\", 1, 100, 0, 0, 10, 'c'}).type_id = 42;
        add_finding(session, {"other.jpg", "D:\\", 1, 100, 0, 0, 5, 'd'}).type_id = 9;
        add_finding(session, {"same id.txt", "D:\\Docs\\", 1, 0, 0, 0, 10, 'd'}).type_id = 42;
        add_finding(session, {"old.jpg", "C:\\", 1, 0, 0, 0, 5, 'c'}).type_id = 9;
    }
    // Must stay above session, which is constructed from it: members are initialised in
    // declaration order.
    RecordingHost host;
    Session session{host};
    ViewState views;
};

TEST_F(SetFolderFilterTest, SelectsAFolderOfOneDriveATypeOnEveryDriveOrAll) {
    struct Case {
        ViewSelection selection;
        std::vector<int32_t> rows;
    };
    // A non-zero folder id wins and is matched with the letter, so 10 on 'd' gives row 3 and not
    // row 1. With no folder, a non-zero type decides; with neither, every row shows, even for the
    // unused letter 'z'.
    const Case cases[] = {
        {{5, 'c', 0}, {0, 4}},
        {{5, 'c', 9}, {0, 4}},  // a folder ignores the type
        {{10, 'd', 0}, {3}},
        {{0, 'c', 9}, {2, 4}},  // a type ignores the letter
        {{0, 'z', 0}, {0, 1, 2, 3, 4}},
        {{77, 'c', 0}, {}},
    };
    // Session and views are shared by all the cases, so each call has to rebuild the order from
    // scratch: five rows must come back after the single row of the third case.
    for (const Case& c : cases) {
        set_folder_filter(session, views, c.selection);
        EXPECT_EQ(session.ViewOrder, c.rows) << c.selection.folder_id << c.selection.letter << c.selection.type_id;
        EXPECT_EQ(host.list_rows, static_cast<int32_t>(c.rows.size()));
        EXPECT_EQ(views.ViewFolderId, c.selection.folder_id);
        EXPECT_EQ(views.ViewLetter, c.selection.letter);
        EXPECT_EQ(views.ViewTypeId, c.selection.type_id);
    }
}

TEST_F(SetFolderFilterTest, LeavesOutWipedFindingsAndCountsWhatIsLeft) {
    // An empty name marks a finding as wiped. RemovedCount is set by hand alongside it, since the
    // counter is the five findings less this number.
    session.FoundFiles[1].name.clear();
    session.RemovedCount = 1;
    TCustomFilter filter;
    filter.hide_overwritten = true;
    apply_filter(session, views, filter);
    EXPECT_EQ(session.ViewOrder, (std::vector<int32_t>{0, 2}));
    // The counter shows the findings left from the scan, not the visible rows.
    EXPECT_EQ(host.counters.back(), "Files: 4");

    // Row 1 was the only finding in folder 10 of C, so the view is empty while the counter keeps
    // its 4.
    set_folder_filter(session, views, 10, 'c', 0);
    EXPECT_TRUE(session.ViewOrder.empty());
    EXPECT_EQ(host.counters.back(), "Files: 4");
}

TEST(SetFolderFilter, ListsEveryFindingOfABigFolder) {
    RecordingHost host;
    Session session(host);
    ViewState views;
    // Even indexes go to folder 7 and odd ones to folder 6. From 0 to 12000 there are 6001 even
    // numbers, the last being 12000 itself.
    for (int i = 0; i < 12001; ++i) add_finding(session, {"f.txt", "C:\\A\\", 1, 100, 0, 0, i % 2 ? 6 : 7, 'c'});
    set_folder_filter(session, views, 7, 'c', 0);
    // ASSERT stops the test on a wrong size, because back() on an empty vector is undefined.
    ASSERT_EQ(session.ViewOrder.size(), 6001u);
    EXPECT_EQ(session.ViewOrder.back(), 12000);
}

}  // namespace
}  // namespace tallowin
