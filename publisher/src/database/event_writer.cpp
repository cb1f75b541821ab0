#include "database/event_writer.h"

#include <utility>

EventWriter::EventWriter(std::unique_ptr<Database> database)
    : database_(std::move(database)), thread_(&EventWriter::write_batches, this) {}

EventWriter::~EventWriter() { stop(); }

void EventWriter::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_one();
    if (thread_.joinable()) thread_.join();
}

size_t EventWriter::unfinished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_.size() + committing_;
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
            committing_ = batch.size();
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
        // What a report's answer throws must not end the writer.
        for (const Queued &queued : batch) try {
                queued.done(error);
            } catch (...) {
            }
        std::lock_guard<std::mutex> lock(mutex_);
        committing_ = 0;
    }
}
