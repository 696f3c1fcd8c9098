/*
 * Rebuilds the visible rows from the findings when the selection, the filter or the sort order
 * changes. Every path ends in the five-argument set_folder_filter, which stores the selection so
 * that a later refresh can repeat it. Rows are positions in the findings array, so whatever moves
 * findings must be followed by a rebuild.
 */
#include "views/folder_filter.h"

#include <algorithm>

#include "core/services.h"
#include "views/result_sort.h"

namespace tallowin {
namespace {

// Folder views start small: one folder usually holds a small share of the
// findings.
constexpr std::size_t kFolderViewStep = 5000;

// A folder id outranks the type, which is then ignored. The letter must match as well, because
// folder ids repeat between drives, the root's for one.
bool selected(const FileInfo& file, const ViewSelection& selection) {
    if (selection.folder_id != 0) return file.folder_id == selection.folder_id && file.letter == selection.letter;
    return selection.type_id == 0 || file.type_id == selection.type_id;
}

}  // namespace

void set_folder_filter(Session& session, ViewState& views, int32_t folder_id, char letter, uint16_t type_id) {
    views.ViewFolderId = folder_id;
    views.ViewLetter = letter;
    views.ViewTypeId = type_id;
    const ViewSelection selection = views.selection();
    const auto findings = session.findings();

    std::vector<int32_t>& rows = session.ViewOrder;
    rows.clear();
    // Only a starting capacity: a larger folder makes the vector grow. The max keeps a negative
    // difference from turning into a huge size_t.
    if (folder_id != 0)
        rows.reserve(kFolderViewStep);
    else
        rows.reserve(static_cast<std::size_t>(std::max(session.FoundCount - session.RemovedCount, 0)));
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const FileInfo& file = findings[i];
        if (!file.name.empty() && selected(file, selection) && passes_filter(views.ViewFilter, file))
            rows.push_back(static_cast<int32_t>(i));
    }
    rows.shrink_to_fit();
    session.host.set_list_rows(static_cast<int32_t>(rows.size()));
    show_file_counter(session, session.FoundCount - session.RemovedCount);
}

void set_folder_filter(Session& session, ViewState& views, ViewSelection selection) {
    set_folder_filter(session, views, selection.folder_id, selection.letter, selection.type_id);
}

void refresh_folder_filter(Session& session, ViewState& views) { set_folder_filter(session, views, views.selection()); }

bool sort_view(Session& session, ViewState& views, int key, bool reversed) {
    if (session.ViewOrder.empty()) return false;
    // This reorders hidden findings too and leaves the indices in ViewOrder stale until the
    // refresh.
    sort_files(session, key, reversed);
    refresh_folder_filter(session, views);
    return true;
}

void apply_filter(Session& session, ViewState& views, const TCustomFilter& filter) {
    views.ViewFilter = filter;
    refresh_folder_filter(session, views);
}

}  // namespace tallowin
