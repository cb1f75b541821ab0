#include "event_writer.h"

#include <utility>

EventWriter::EventWriter(std::unique_ptr<Database> database)
    : database_(std::move(database)), thread_(&EventWriter::write_batches, this) {}

EventWriter::~EventWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_one();
    // The join waits until the queue is drained, because the thread returns only when next_ is
    // empty.
    thread_.join();
}

bool EventWriter::record(const Event &event, std::string &error) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) {
        error = "the server is stopping";
        return false;
    }
    const std::shared_ptr<Batch> mine = next_;
    mine->events.push_back(event);
    queued_.notify_one();
    committed_.wait(lock, [&mine] { return mine->done; });
    error = mine->error;
    return error.empty();
}

void EventWriter::write_batches() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !next_->events.empty(); });
        if (next_->events.empty()) return;  // stopping, nothing left
        // Reports that come while this one commits make up the next.
        const std::shared_ptr<Batch> batch = std::move(next_);
        next_ = std::make_shared<Batch>();
        lock.unlock();
        std::string error;
        try {
            Transaction transaction(*database_);
            for (const Event &event : batch->events) database_->add_event(event);
            transaction.commit();
        } catch (const DatabaseError &failure) {
            error = failure.what();
        }
        lock.lock();
        batch->error = std::move(error);
        batch->done = true;
        committed_.notify_all();
    }
}
