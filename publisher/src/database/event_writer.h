// The reports' one writer: a thread of its own with a connection of its
// own commits every report queued meanwhile in one transaction, so that an
// answered report is stored and a burst costs a few commits, not one each.
#ifndef VELMORA_PUBLISHER_EVENT_WRITER_H
#define VELMORA_PUBLISHER_EVENT_WRITER_H

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/database.h"

class EventWriter {
public:
    // Told once the event's transaction has ended: error empty once it is
    // committed, else the reason it is not.
    using Done = std::function<void(const std::string &error)>;

    explicit EventWriter(std::unique_ptr<Database> database);
    // stop().
    ~EventWriter();
    EventWriter(const EventWriter &) = delete;
    EventWriter &operator=(const EventWriter &) = delete;

    // Queues the event; done is called on the writer's thread. False, with
    // done never called, once the writer is stopping.
    bool submit(const Event &event, Done done);
    // Commits what is queued, tells each, then ends the thread; once.
    void stop();
    // The events queued or being committed: not yet told; from any thread.
    size_t unfinished();

private:
    struct Queued {
        Event event;
        Done done;
    };

    void write_batches();

    std::unique_ptr<Database> database_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::vector<Queued> next_;
    size_t committing_ = 0;  // events of the batch on its way
    bool stopping_ = false;
    std::thread thread_;  // last: started once the rest is ready
};

#endif  // VELMORA_PUBLISHER_EVENT_WRITER_H
