#pragma once
// The host of the Clean Disk dialog: the erasers' log lines go to the
// dialog's own log, their progress to its own status bar, and its two states
// (Running, Idle) follow disable_all and enable_all. Pending input is
// handled between units of work, which is how Stop reaches a run: the
// dialog's Stop and a second click set the session's stop request through
// its controller, so request_stop is left unused here.
#include "app/pumping_host.h"

namespace tallowin {

class CleanDiskDialog;

class CleanDialogHost final : public PumpingHost {
public:
    explicit CleanDialogHost(CleanDiskDialog& dialog);

    void out_text(std::string_view text, MessageKind kind, bool show_box) override;
    void set_progress_max(int64_t maximum) override;
    void set_progress(int64_t position) override;
    // The dialog has no file counter and asks nothing.
    void set_file_counter(std::string_view) override {}
    bool ask_yes_no(std::string_view) override { return false; }
    void disable_all() override;
    void enable_all(bool files_found) override;

private:
    CleanDiskDialog& dialog_;
    int64_t progress_max_ = 100;
};

}  // namespace tallowin
