#pragma once
// What the views keep between calls: the filter, the current folder or type
// selection, the type counts and the two trees. One per window, beside its
// Session.
#include <cstdint>

#include "views/tree_model.h"
#include "views/type_catalogue.h"
#include "views/view_filter.h"
#include "views/view_selection.h"

namespace tallowin {

struct ViewState {
    TCustomFilter ViewFilter;
    // The arguments of the last set_folder_filter, so that a sort, a new
    // filter or a wipe shows the same folder or type again.
    int32_t ViewFolderId = 0;
    char ViewLetter = 0;
    uint16_t ViewTypeId = 0;

    TypeCatalogue types{};
    TreeModel folder_tree;
    TreeModel types_tree;

    ViewSelection selection() const { return {ViewFolderId, ViewLetter, ViewTypeId}; }
};

}  // namespace tallowin
