#pragma once
// What the window's host and the Clean Disk dialog's host share: pending
// input is handled between an engine's units of work, at most every
// pump_interval_ms, and a Stop pressed meanwhile is passed to the next pump,
// which Session::pump turns into StopRequested.
#include <string_view>

#include <QElapsedTimer>
#include <QString>

#include "core/host.h"

namespace tallowin {

class PumpingHost : public Host {
public:
    bool pump_events() final;

    // A Stop button: the next pump reports it.
    void request_stop() { stop_requested_ = true; }
    // Whether this run was told to stop: its progress stays where it was.
    bool stop_passed() const { return stop_passed_; }

    // Pending input is handled at least this often while a run works; tests
    // set pump_interval_ms to 0 to handle it at every unit.
    static constexpr int kPumpIntervalMs = 20;
    int pump_interval_ms = kPumpIntervalMs;

protected:
    PumpingHost();

    // A run starts: a Stop left from before is forgotten, and the interval
    // counts from now.
    void run_starts();
    // Called with true just before pending input is handled, with false after.
    virtual void pumping(bool) {}

    static QString qt_text(std::string_view text) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }

private:
    QElapsedTimer since_pump_;
    bool stop_requested_ = false;
    bool stop_passed_ = false;
};

}  // namespace tallowin
