#include "serve/bounded_stop.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Shared with the stopping thread, which may outlive the wait.
struct Progress {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<StopStep> steps;
    size_t step = 0;  // the one running, or steps.size() once all ended
};

}  // namespace

std::string stop_within(std::chrono::milliseconds bound, std::vector<StopStep> steps) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto progress = std::make_shared<Progress>();
    progress->steps = std::move(steps);
    std::thread([progress] {
        for (size_t i = 0; i < progress->steps.size(); i++) {
            try {
                progress->steps[i].run();
            } catch (...) {
                // A step that fails has ended: the next may still stop cleanly.
            }
            std::lock_guard<std::mutex> lock(progress->mutex);
            progress->step = i + 1;
        }
        progress->ended.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(progress->mutex);
    if (progress->ended.wait_until(lock, deadline, [&] { return progress->step == progress->steps.size(); }))
        return "";
    return progress->steps[progress->step].waits_for;
}
