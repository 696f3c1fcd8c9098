#pragma once
// The "Total file size" label under the file list.
#include "core/session.h"

namespace tallowin {

// Shows "Total file size: <b>size</b>" while checked files add up to more
// than nothing; otherwise resets SelectedBytes to 0 and hides the label.
void update_total_size_label(Session& session);

}  // namespace tallowin
