#pragma once
// What the engines and commands may ask of the window they run under. The GUI,
// the command line and the tests each provide one.
#include <cstdint>
#include <string_view>

#include "disk/message_sink.h"

namespace tallowin {

class Host : public MessageSink {
public:
    // out_text (from MessageSink) appends a line to the message log and, with
    // show_box set, first shows the text in a modal box of that kind.

    // The status bar's progress panel and its file-counter panel.
    virtual void set_progress_max(int64_t maximum) = 0;
    virtual void set_progress(int64_t position) = 0;
    virtual void set_file_counter(std::string_view text) = 0;
    // An undelete or a wipe run has had `done` of its `total` files. The
    // window's counter keeps the findings' count; a front end may show this.
    virtual void set_batch_files(int64_t /*done*/, int64_t /*total*/) {}
    // A line that says how far a long pass has come (the deep scan's bytes,
    // rate and time left), beside the progress panel; empty clears it.
    virtual void set_progress_text(std::string_view /*text*/) {}

    // Lets the window handle pending input between units of work; a stop
    // request arrives here and is passed on through the returned flag.
    // Returns true when the user asked to stop.
    virtual bool pump_events() = 0;

    // A yes/no question; true for yes.
    virtual bool ask_yes_no(std::string_view question) = 0;

    // The window's states around the long commands. A window disables what
    // could start another run or change the results, enables its Stop button
    // and shows the running caption on disable, and undoes all that on
    // enable. A front end without controls needs none of them.
    virtual void disable_all() {}  // a scan starts
    virtual void enable_all(bool /*files_found*/) {}  // a scan ends
    virtual void disable_all_u() {}  // an undelete starts
    virtual void enable_all_u() {}
    virtual void disable_all_w() {}  // a wipe starts
    virtual void enable_all_w() {}

    // The trees changed in the core's models, which the window mirrors:
    // the folder tree emptied to its root, a drive node added, the tree
    // grown or sorted; the Types tree rebuilt.
    virtual void clear_folder_tree() {}
    virtual void add_drive_node(char /*letter*/) {}
    virtual void set_folder_tree() {}
    virtual void set_types_tree() {}

    // The visible rows were rebuilt: `rows` entries of ViewOrder.
    virtual void set_list_rows(int32_t /*rows*/) {}
    // The rows' contents changed (their check boxes).
    virtual void refresh_list() {}

    // The "Total file size" label under the list.
    virtual void show_total_size(std::string_view /*text*/) {}
    virtual void hide_total_size() {}
};

// A host that swallows everything: no log, no progress, never a stop, and
// no to every question. For work that runs beside a window (a preview's
// recovery into memory), benchmarks and fuzzers.
class SilentHost final : public Host {
public:
    void out_text(std::string_view, MessageKind, bool) override {}
    void set_progress_max(int64_t) override {}
    void set_progress(int64_t) override {}
    void set_file_counter(std::string_view) override {}
    bool pump_events() override { return false; }
    bool ask_yes_no(std::string_view) override { return false; }
};

}  // namespace tallowin
