#pragma once
// A recording host whose window receives a click while a command pumps its
// events: the way a second press of a command's button reaches the core.
#include <functional>

#include "support/recording_host.h"

namespace tallowin::testing {

class ClickingHost : public RecordingHost {
public:
    bool pump_events() override {
        const bool stop = RecordingHost::pump_events();
        if (pumps == click_at_pump && click) click();
        return stop;
    }

    long click_at_pump = -1;
    std::function<void()> click;
};

}  // namespace tallowin::testing
