// Whether the database is there, as all the connections of one program see
// it together: the first to find it away says so, and the first to reach
// it again says how long it was away, so that an outage is said once, not
// once a connection or a poll.
#ifndef VELMORA_PUBLISHER_DATABASE_AVAILABILITY_H
#define VELMORA_PUBLISHER_DATABASE_AVAILABILITY_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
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
    // A connection was opened again after it was lost or the database away.
    void reconnected() { reconnects_.fetch_add(1, std::memory_order_relaxed); }

    // When the outage under way began; none while the database answers.
    // Cheap when it does.
    std::optional<Clock::time_point> away_since() const;
    uint64_t outages() const { return outages_.load(std::memory_order_relaxed); }
    uint64_t reconnects() const { return reconnects_.load(std::memory_order_relaxed); }

private:
    Say say_;
    std::function<Clock::time_point()> clock_;
    std::atomic<bool> away_{false};
    mutable std::mutex mutex_;  // the change of away_ and its message
    Clock::time_point away_since_;
    std::atomic<uint64_t> outages_{0};
    std::atomic<uint64_t> reconnects_{0};
};

#endif  // VELMORA_PUBLISHER_DATABASE_AVAILABILITY_H
