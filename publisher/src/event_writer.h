// The reports' one writer: a thread of its own with a connection of its
// own commits every report queued meanwhile in one transaction, so that an
// answered report is stored and a burst costs a few commits, not one each.
#ifndef VELMORA_PUBLISHER_EVENT_WRITER_H
#define VELMORA_PUBLISHER_EVENT_WRITER_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database.h"

class EventWriter {
public:
    explicit EventWriter(std::unique_ptr<Database> database);
    // Commits what is queued, then ends the thread.
    ~EventWriter();
    EventWriter(const EventWriter &) = delete;
    EventWriter &operator=(const EventWriter &) = delete;

    // Blocks until the event's transaction ends: true once committed,
    // false with the reason in error when it was not.
    bool record(const Event &event, std::string &error);

private:
    struct Batch {
        std::vector<Event> events;
        bool done = false;
        std::string error;  // empty once committed
    };

    void write_batches();

    std::unique_ptr<Database> database_;
    std::mutex mutex_;
    std::condition_variable queued_, committed_;
    std::shared_ptr<Batch> next_ = std::make_shared<Batch>();
    bool stopping_ = false;
    std::thread thread_;  // last: started once the rest is ready
};

#endif  // VELMORA_PUBLISHER_EVENT_WRITER_H
