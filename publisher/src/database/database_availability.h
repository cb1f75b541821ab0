// Whether the database is there, as all the connections of one program see
// it together: the first to find it away says so, and the first to reach
// it again says how long it was away, so that an outage is said once, not
// once a connection or a poll.
#ifndef VELMORA_PUBLISHER_DATABASE_AVAILABILITY_H
#define VELMORA_PUBLISHER_DATABASE_AVAILABILITY_H

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

class DatabaseAvailability {
public:
    using Clock = std::chrono::steady_clock;
    using Say = std::function<void(const std::string &message)>;

    // say is called from any connection's thread, one message at a time.
    explicit DatabaseAvailability(Say say, std::function<Clock::time_point()> clock = Clock::now)
        : say_(std::move(say)), clock_(std::move(clock)) {}

    // A try of the database failed for reason: "database unavailable: "
    // and the reason, unless it is away already.
    void lost(const std::string &reason);
    // A try succeeded: "database back after N s" when it was away. Cheap
    // when it was not, as it is called at each commit.
    void reached();

private:
    Say say_;
    std::function<Clock::time_point()> clock_;
    std::atomic<bool> away_{false};
    std::mutex mutex_;  // the change of away_ and its message
    Clock::time_point away_since_;
};

#endif  // VELMORA_PUBLISHER_DATABASE_AVAILABILITY_H
