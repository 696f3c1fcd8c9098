#pragma once
// Whether the window refuses to start: as root under a desktop session (an
// X11 or Wayland display named in the environment), unless --allow-root was
// given. The desktop way in is the user's own session, where UDisks2 opens
// the disks after polkit's prompt; a root window on a user's display is
// what desktops discourage or refuse.
#include <string_view>

namespace tallowin {

struct StartEnvironment {
    bool root = false;             // the effective user id is 0
    std::string_view display;      // $DISPLAY
    std::string_view wayland;      // $WAYLAND_DISPLAY
    bool allow_root = false;       // --allow-root
};

inline bool refuses_root_start(const StartEnvironment& start) {
    return start.root && !start.allow_root && (!start.display.empty() || !start.wayland.empty());
}

}  // namespace tallowin
