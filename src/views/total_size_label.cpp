/*
 * Passes the session's SelectedBytes on to the host as a bold size, or hides the label when
 * nothing is selected.
 */
#include "views/total_size_label.h"

#include "core/services.h"

namespace tallowin {

void update_total_size_label(Session& session) {
    if (session.SelectedBytes > 0) {
        session.host.show_total_size(text(session, Text::total_file_size_prefix) + " <b>" + format_size(session.SelectedBytes) + "</b>");
        return;
    }
    session.SelectedBytes = 0;
    session.host.hide_total_size();
}

}  // namespace tallowin
