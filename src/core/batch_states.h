#pragma once
// What an engine keeps of a drive while one run of recoveries works through
// its findings (the NTFS engine's loaded MFT), so that thousands of findings
// of one drive are not each set up afresh. Kept only between begin() and
// end(); outside a run every recovery sets itself up and keeps nothing.
#include <cstdint>
#include <map>
#include <memory>

namespace tallowin {

class DriveState {
public:
    virtual ~DriveState() = default;
};

class BatchStates {
public:
    void begin() { active_ = true; }
    void end() {
        states_.clear();
        active_ = false;
    }
    bool active() const { return active_; }

    // The state kept for a drive, or nullptr.
    DriveState* find(int32_t drive) const {
        const auto found = states_.find(drive);
        return found == states_.end() ? nullptr : found->second.get();
    }
    // Keeps `state` for the rest of the run; dropped when no run is going on.
    void keep(int32_t drive, std::unique_ptr<DriveState> state) {
        if (active_) states_[drive] = std::move(state);
    }

private:
    bool active_ = false;
    std::map<int32_t, std::unique_ptr<DriveState>> states_;
};

}  // namespace tallowin
