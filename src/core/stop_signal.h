// What a network call watches to learn that its caller has been asked to
// stop: the worker's stop flag, so that a closing host never waits for a
// server, or a deadline, so that a click never holds the host's window for
// long. StopSignal::never() stops nothing.
#ifndef VELMORA_STOP_SIGNAL_H
#define VELMORA_STOP_SIGNAL_H

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

class StopSignal {
public:
    explicit StopSignal(const std::atomic<int32_t> *flag) : flag_(flag) {}

    // For work that nobody may cut short.
    static StopSignal never() { return StopSignal(); }

    // Stops once the given milliseconds have passed on milliseconds_now.
    static StopSignal within(uint32_t milliseconds) { return never().and_within(milliseconds); }

    // The same signal that also stops once the given milliseconds have
    // passed, unless it stops earlier already: a step's own time limit
    // within its caller's.
    StopSignal and_within(uint32_t milliseconds) const {
        StopSignal signal = *this;
        const uint64_t deadline = platform().milliseconds_now() + milliseconds;
        if (deadline < signal.deadline_) signal.deadline_ = deadline;
        return signal;
    }

    // True when someone may ask: the call must then never block for long.
    bool watched() const { return flag_ != nullptr || deadline_ != kNoDeadline; }
    bool requested() const {
        return (flag_ && flag_->load() != 0) ||
               (deadline_ != kNoDeadline && platform().milliseconds_now() >= deadline_);
    }

    // The flag alone, for work that once begun runs to its end whatever the
    // time: the scan of a feed.
    StopSignal without_deadline() const { return StopSignal(flag_); }

private:
    StopSignal() = default;
    static constexpr uint64_t kNoDeadline = UINT64_MAX;
    const std::atomic<int32_t> *flag_ = nullptr;
    uint64_t deadline_ = kNoDeadline;
};

#endif  // VELMORA_STOP_SIGNAL_H
