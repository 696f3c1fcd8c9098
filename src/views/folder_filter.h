#pragma once
// The visible list: which findings it shows, in array order, as indices into
// FoundFiles held in ViewOrder.
#include <cstdint>

#include "core/session.h"
#include "views/view_selection.h"
#include "views/view_state.h"

namespace tallowin {

// Remembers the selection in ViewFolderId, ViewLetter and ViewTypeId, then
// rebuilds ViewOrder: with a folder id, the findings of that folder of that
// drive; otherwise of the type, or with type 0 all of them. A finding must
// also have a name (wiped ones have none) and pass the filter. The file
// counter shows the findings left from the scan, not the visible rows.
void set_folder_filter(Session& session, ViewState& views, int32_t folder_id, char letter, uint16_t type_id);
void set_folder_filter(Session& session, ViewState& views, ViewSelection selection);

// The same again with the last selection, after the findings, their order
// or the filter changed.
void refresh_folder_filter(Session& session, ViewState& views);

// The "Sort By" box and the column headers: with rows in the list, sorts the
// findings by `key` and rebuilds the rows under the same selection. Returns
// false (and sorts nothing) when the list is empty.
bool sort_view(Session& session, ViewState& views, int key, bool reversed = false);

// The Filter dialog's Set: applies the filter and rebuilds the rows.
void apply_filter(Session& session, ViewState& views, const TCustomFilter& filter);

}  // namespace tallowin
