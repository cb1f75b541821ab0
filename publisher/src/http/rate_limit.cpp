#include "http/rate_limit.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Beyond this many clients, the full buckets go: they hold nothing a new
// one would not.
constexpr size_t kBucketsKept = 4096;

}  // namespace

void TokenBucket::refill(double now) {
    if (now > last_) tokens_ = std::min(burst_, tokens_ + (now - last_) * rate_);
    last_ = std::max(last_, now);
}

bool TokenBucket::take(double now, int64_t &retry_after) {
    if (!has_token(now, retry_after)) return false;
    tokens_ -= 1;
    return true;
}

bool TokenBucket::has_token(double now, int64_t &retry_after) {
    refill(now);
    if (tokens_ >= 1) return true;
    retry_after = std::max<int64_t>(1, static_cast<int64_t>(std::ceil((1 - tokens_) / rate_)));
    return false;
}

bool TokenBucket::full(double now) const { return tokens_ + (now - last_) * rate_ >= burst_; }

TokenBucket &RateLimit::bucket(const std::string &client, double now) {
    if (buckets_.size() >= kBucketsKept)
        for (auto at = buckets_.begin(); at != buckets_.end();)
            at = at->second.full(now) ? buckets_.erase(at) : std::next(at);
    return buckets_.try_emplace(client, rate_, burst_, now).first->second;
}

bool RateLimit::take(const std::string &client, double now, int64_t &retry_after) {
    if (rate_ <= 0 || burst_ <= 0) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    return bucket(client, now).take(now, retry_after);
}

bool RateLimit::has_token(const std::string &client, double now, int64_t &retry_after) {
    if (rate_ <= 0 || burst_ <= 0) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    return bucket(client, now).has_token(now, retry_after);
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
