// The waits between tries of a database that is away: short at first, so
// that a restart is soon seen to be over, and growing to a bound, so that a
// long outage costs a try every few seconds and not one a request or poll.
#ifndef VELMORA_PUBLISHER_BACKOFF_H
#define VELMORA_PUBLISHER_BACKOFF_H

#include <algorithm>
#include <chrono>
#include <string>

class Backoff {
public:
    static constexpr std::chrono::milliseconds kFirst{100};
    static constexpr std::chrono::milliseconds kMost{5000};

    // The wait before the next try: kFirst, then each twice the last, up
    // to kMost.
    std::chrono::milliseconds next() {
        const std::chrono::milliseconds wait = next_;
        next_ = std::min(next_ * 2, kMost);
        return wait;
    }
    // After a success: the next failure waits kFirst again.
    void reset() { next_ = kFirst; }

private:
    std::chrono::milliseconds next_ = kFirst;
};

// What a client refused while the database is away is asked to wait
// (Retry-After): by then it has been tried again.
inline std::string retry_after_seconds() {
    return std::to_string(std::chrono::ceil<std::chrono::seconds>(Backoff::kMost).count());
}

#endif  // VELMORA_PUBLISHER_BACKOFF_H
