#include "app/pumping_host.h"

#include <QCoreApplication>

namespace tallowin {

PumpingHost::PumpingHost() { since_pump_.start(); }

void PumpingHost::run_starts() {
    stop_requested_ = false;
    stop_passed_ = false;
    since_pump_.restart();
}

bool PumpingHost::pump_events() {
    // Engines call this between small units of work; handling input a few
    // dozen times a second keeps the window live without slowing them.
    if (since_pump_.elapsed() >= pump_interval_ms) {
        pumping(true);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        pumping(false);
        since_pump_.restart();
    }
    const bool stop = stop_requested_;
    stop_requested_ = false;
    if (stop) stop_passed_ = true;
    return stop;
}

}  // namespace tallowin
