// Waiting for what another thread or process does: polled, with a cap far
// beyond what the events need, so that only a fault fails it.
#ifndef VELMORA_TESTS_PUBLISHER_POLL_UNTIL_H
#define VELMORA_TESTS_PUBLISHER_POLL_UNTIL_H

#include <chrono>
#include <functional>
#include <thread>

// Whether condition came to hold before the cap.
inline bool poll_until(const std::function<bool()> &condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

#endif  // VELMORA_TESTS_PUBLISHER_POLL_UNTIL_H
