#include "http/request_counts.h"

#include <algorithm>

RequestCounts::RequestCounts(const std::vector<std::string> &paths)
    : paths_(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(std::min(paths.size(), kMostRoutes - 1))) {}

size_t RequestCounts::route_of(std::string_view target) const {
    const std::string_view path = target.substr(0, target.find('?'));
    for (size_t i = 0; i < paths_.size(); i++)
        if (path == paths_[i]) return i;
    return paths_.size();
}

void RequestCounts::count(std::string_view target, int status) {
    const auto found = std::find(kStatuses.begin(), kStatuses.end(), status);
    const size_t cell = static_cast<size_t>(found - kStatuses.begin());
    answered_[route_of(target)][cell].fetch_add(1, std::memory_order_relaxed);
}

void RequestCounts::count_head(std::string_view head, int status) {
    const size_t begin = head.find(' ');
    if (begin == std::string_view::npos) return count("", status);
    const std::string_view rest = head.substr(begin + 1);
    count(rest.substr(0, rest.find_first_of(" \r\n")), status);
}

std::vector<RequestCounts::Cell> RequestCounts::cells() const {
    std::vector<Cell> cells;
    for (size_t route = 0; route <= paths_.size(); route++) {
        std::string name = "other";
        if (route < paths_.size()) name = paths_[route].substr(paths_[route].rfind('/') + 1);
        for (size_t cell = 0; cell < kStatusCells; cell++) {
            const uint64_t answered = answered_[route][cell].load(std::memory_order_relaxed);
            if (answered == 0) continue;
            cells.push_back({name, cell < kStatuses.size() ? std::to_string(kStatuses[cell]) : "other", answered});
        }
    }
    return cells;
}
