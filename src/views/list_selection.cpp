/*
 * Changes the check marks of findings through the rows of the visible list, and counts what is
 * checked. A row number is looked up in ViewOrder, which gives the finding's index in FoundFiles.
 * Marks are changed through set_checked so that the byte total stays in step, and the commands
 * close with finish, which brings the label and the list up to date.
 */
#include "views/list_selection.h"

#include <algorithm>

#include "views/total_size_label.h"

namespace tallowin {
namespace {

// Null for row -1, for a row past the end and for an index not below FoundCount.
FileInfo* row_file(Session& session, int32_t row) {
    if (row < 0 || row >= static_cast<int32_t>(session.ViewOrder.size())) return nullptr;
    const int32_t index = session.ViewOrder[static_cast<std::size_t>(row)];
    if (index < 0 || index >= session.FoundCount) return nullptr;
    return &session.FoundFiles[static_cast<std::size_t>(index)];
}

void set_checked(Session& session, FileInfo& file, bool checked) {
    // Without this early return, checking a checked file again would count its size twice.
    if (file.checked == checked) return;
    file.checked = checked;
    session.count_checked(file.size, checked);
}

void finish(Session& session) {
    update_total_size_label(session);
    session.host.refresh_list();
}

// Rows from `row` towards the anchor, `row` first.
void shift_range(Session& session, int32_t row, int column) {
    // The walk starts at the clicked row and ends at the anchor: row 2 with anchor 5 visits 2, 3,
    // 4, 5; row 5 with anchor 2 visits 5, 4, 3, 2; row 3 with anchor -1 goes down to 0.
    const int32_t anchor = session.LastClickedRow;
    const bool upward = anchor >= 0 && anchor >= row;
    const int32_t last = upward ? anchor : std::max<int32_t>(anchor, 0);
    const int32_t step = upward ? 1 : -1;
    bool state = false;
    bool first = true;
    for (int32_t r = row; upward ? r <= last : r >= last; r += step) {
        if (column != kCheckColumn) break;
        FileInfo* file = row_file(session, r);
        if (!file) continue;
        // The first row found decides for the rest, so a mixed range ends up uniform instead of
        // each box flipping.
        if (first) state = !file->checked;
        first = false;
        set_checked(session, *file, state);
    }
    session.LastClickedRow = row;
}

template <typename Change>
void for_visible_rows(Session& session, Change change) {
    for (const int32_t index : session.ViewOrder) {
        if (index < 0 || index >= session.FoundCount) continue;
        FileInfo& file = session.FoundFiles[static_cast<std::size_t>(index)];
        set_checked(session, file, change(file));
    }
    finish(session);
}

}  // namespace

void click_list_cell(Session& session, int32_t row, int column, bool shift) {
    if (shift) {
        shift_range(session, row, column);
    } else if (FileInfo* file = row_file(session, row); file && column == kCheckColumn) {
        set_checked(session, *file, !file->checked);
        session.LastClickedRow = row;
    }
    finish(session);
}

void toggle_focused_row(Session& session, int32_t row) {
    if (FileInfo* file = row_file(session, row)) set_checked(session, *file, !file->checked);
    finish(session);
}

void select_all_rows(Session& session) {
    for_visible_rows(session, [](const FileInfo&) { return true; });
}

void unselect_all_rows(Session& session) {
    for_visible_rows(session, [](const FileInfo&) { return false; });
}

void reverse_row_selection(Session& session) {
    for_visible_rows(session, [](const FileInfo& file) { return !file.checked; });
}

CheckedCount count_checked_findings(const Session& session) {
    CheckedCount count;
    for (const FileInfo& file : session.findings())
        if (file.checked) ++count.checked;
    const auto findings = session.findings();
    // Checked findings without a row are the difference: 5 checked and 3 shown leave 2 hidden.
    // This relies on ViewOrder listing a finding at most once.
    int64_t shown = 0;
    for (const int32_t index : session.ViewOrder)
        if (index >= 0 && static_cast<std::size_t>(index) < findings.size() && findings[static_cast<std::size_t>(index)].checked)
            ++shown;
    count.hidden = count.checked - shown;
    return count;
}

}  // namespace tallowin
