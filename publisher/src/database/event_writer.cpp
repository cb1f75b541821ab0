#include "database/event_writer.h"

#include <utility>

EventWriter::EventWriter(std::unique_ptr<Database> database)
    : database_(std::move(database)), thread_(&EventWriter::write_batches, this) {}

EventWriter::~EventWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

bool EventWriter::submit(const Event &event, Done done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return false;
        next_.push_back({event, std::move(done)});
    }
    queued_.notify_one();
    return true;
}

void EventWriter::write_batches() {
    std::vector<Queued> batch;
    std::vector<Event> events;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !next_.empty(); });
            if (next_.empty()) return;  // stopping, nothing left
            // Reports that come while this one commits make up the next.
            batch.clear();
            batch.swap(next_);
        }
        std::string error;
        events.clear();
        for (const Queued &queued : batch) events.push_back(queued.event);
        try {
            Transaction transaction(*database_);
            database_->add_events(events);
            transaction.commit();
        } catch (const DatabaseError &failure) {
            error = failure.what();
        }
        for (const Queued &queued : batch) queued.done(error);
    }
}
