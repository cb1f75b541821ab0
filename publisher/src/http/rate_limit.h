// How often one client may report: a token bucket per client address,
// refilled at rate tokens a second up to burst. Time comes from the caller,
// so that tests set it.
#ifndef VELMORA_PUBLISHER_RATE_LIMIT_H
#define VELMORA_PUBLISHER_RATE_LIMIT_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

inline constexpr double kDefaultReportRate = 20;
inline constexpr double kDefaultReportBurst = 200;

class TokenBucket {
public:
    TokenBucket(double rate, double burst, double now) : rate_(rate), burst_(burst), tokens_(burst), last_(now) {}

    // True when a token was left and is now taken; else retry_after gets
    // the whole seconds until one is.
    bool take(double now, int64_t &retry_after);
    // Whether a token is left, taking none; else retry_after as take.
    bool has_token(double now, int64_t &retry_after);
    // Whether it is full again at now: then it may be forgotten.
    bool full(double now) const;

private:
    void refill(double now);

    double rate_, burst_, tokens_, last_;
};

class RateLimit {
public:
    // A rate or burst of 0 lets everything through.
    RateLimit(double rate, double burst) : rate_(rate), burst_(burst) {}

    // As TokenBucket::take, for client's bucket; safe from any thread.
    bool take(const std::string &client, double now, int64_t &retry_after);
    // As TokenBucket::has_token, for client's bucket.
    bool has_token(const std::string &client, double now, int64_t &retry_after);

private:
    TokenBucket &bucket(const std::string &client, double now);  // under mutex_

    double rate_, burst_;
    std::mutex mutex_;
    std::map<std::string, TokenBucket> buckets_;
};

// Seconds on a clock that never steps back.
double steady_seconds();

#endif  // VELMORA_PUBLISHER_RATE_LIMIT_H
