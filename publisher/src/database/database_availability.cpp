#include "database/database_availability.h"

void DatabaseAvailability::lost(const std::string &reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (away_.load(std::memory_order_relaxed)) return;
    away_.store(true, std::memory_order_relaxed);
    away_since_ = clock_();
    outages_.fetch_add(1, std::memory_order_relaxed);
    say_("database unavailable: " + reason);
}

void DatabaseAvailability::reached() {
    if (!away_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!away_.load(std::memory_order_relaxed)) return;
    away_.store(false, std::memory_order_release);
    const auto away = std::chrono::round<std::chrono::seconds>(clock_() - away_since_);
    say_("database back after " + std::to_string(away.count()) + " s");
}

std::optional<DatabaseAvailability::Clock::time_point> DatabaseAvailability::away_since() const {
    if (!away_.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!away_.load(std::memory_order_relaxed)) return std::nullopt;
    return away_since_;
}
