// What a network call watches to learn that its caller has been asked to
// stop: the worker's stop flag, so that a closing host never waits for a
// server. A default signal never stops anything.
#ifndef VELMORA_STOP_SIGNAL_H
#define VELMORA_STOP_SIGNAL_H

#include <atomic>
#include <cstdint>

class StopSignal {
public:
    StopSignal() = default;
    explicit StopSignal(const std::atomic<int32_t> *flag) : flag_(flag) {}

    // True when someone may ask: the call must then never block for long.
    bool watched() const { return flag_ != nullptr; }
    bool requested() const { return flag_ && flag_->load() != 0; }

private:
    const std::atomic<int32_t> *flag_ = nullptr;
};

#endif  // VELMORA_STOP_SIGNAL_H
