#pragma once
// The check boxes of the file list: clicks in the first column, Shift
// ranges from the last clicked row, the Space key, and the three menu
// commands on the visible rows. Every change keeps SelectedBytes equal to the
// size of the checked findings and updates the "Total file size" label.
#include <cstdint>

#include "core/session.h"

namespace tallowin {

inline constexpr int kCheckColumn = 0;

// A left click on row `row` (of ViewOrder), column `column`. Without Shift a
// click in the check column toggles the row and makes it the anchor. With
// Shift the rows from `row` to the anchor (down to row 0 without one) take
// the state that toggling `row` gives it, and `row` becomes the anchor
// whatever the column.
void click_list_cell(Session& session, int32_t row, int column, bool shift);

// The Space key on the focused row (-1 = none).
void toggle_focused_row(Session& session, int32_t row);

// Select All Files, UnSelect All Files and Reverse selection: every visible
// row; hidden findings keep their state and their share of the total.
void select_all_rows(Session& session);
void unselect_all_rows(Session& session);
void reverse_row_selection(Session& session);

// The checked findings, and how many of them the list's rows (ViewOrder) do
// not show: an undelete or a wipe takes them all.
struct CheckedCount {
    int64_t checked = 0;
    int64_t hidden = 0;
};
CheckedCount count_checked_findings(const Session& session);

}  // namespace tallowin
