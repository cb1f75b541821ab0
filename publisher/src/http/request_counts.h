// The answers a server has given, by route and status: counted where each
// answer goes out, on any thread, without a lock. A route is one of a few
// paths the server names; any other path, whose value a client chooses, is
// counted as "other", and so is a status outside the table.
#ifndef VELMORA_PUBLISHER_REQUEST_COUNTS_H
#define VELMORA_PUBLISHER_REQUEST_COUNTS_H

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class RequestCounts {
public:
    // The statuses counted each on their own; the last cell of a row holds the rest.
    static constexpr std::array<int, 12> kStatuses = {200, 304, 400, 404, 405, 408, 413, 429, 431, 500, 501, 503};
    static constexpr size_t kMostRoutes = 8;

    // paths such as "/feed", at most kMostRoutes - 1 of them; each is
    // named without its slash, and the rest "other".
    explicit RequestCounts(const std::vector<std::string> &paths);
    RequestCounts(const RequestCounts &) = delete;
    RequestCounts &operator=(const RequestCounts &) = delete;

    // An answer of status to the request target as sent (its path up to "?").
    void count(std::string_view target, int status);
    // An answer of status to a request head answered before it was handed
    // on: its target is the head's second word.
    void count_head(std::string_view head, int status);

    struct Cell {
        std::string route;
        std::string status;  // digits, or "other"
        uint64_t answered;
    };
    // Every route and status answered so far, in the tables' order.
    std::vector<Cell> cells() const;

private:
    static constexpr size_t kStatusCells = kStatuses.size() + 1;

    size_t route_of(std::string_view target) const;

    std::vector<std::string> paths_;  // the "other" route has none
    std::array<std::array<std::atomic<uint64_t>, kStatusCells>, kMostRoutes> answered_{};
};

#endif  // VELMORA_PUBLISHER_REQUEST_COUNTS_H
