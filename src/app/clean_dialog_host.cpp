#include "app/clean_dialog_host.h"

#include <algorithm>

#include "app/clean_disk_dialog.h"

namespace tallowin {

CleanDialogHost::CleanDialogHost(CleanDiskDialog& dialog) : dialog_(dialog) {}

void CleanDialogHost::out_text(std::string_view text, MessageKind, bool) {
    // The dialog shows no boxes: every line of a run goes to its log.
    dialog_.append_log(qt_text(text));
}

void CleanDialogHost::set_progress_max(int64_t maximum) {
    progress_max_ = maximum > 0 ? maximum : 100;
    dialog_.set_progress_percent(0);
}

void CleanDialogHost::set_progress(int64_t position) {
    if (stop_passed()) return;  // a stopped run's bar stays where the work stopped
    const int64_t bounded = std::clamp<int64_t>(position, 0, progress_max_);
    dialog_.set_progress_percent(static_cast<int>(bounded * 100 / progress_max_));
}

void CleanDialogHost::disable_all() {
    run_starts();
    dialog_.set_running(true);
}

void CleanDialogHost::enable_all(bool) { dialog_.set_running(false); }

}  // namespace tallowin
