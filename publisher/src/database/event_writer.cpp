#include "database/event_writer.h"

#include <utility>

#include "database/backoff.h"
#include "database/report_id.h"

namespace {

// Reports moved from the spool into the database in one transaction.
constexpr size_t kEmptiedAtOnce = 1000;

// Whether an earlier run left reports that must go before new ones; when
// the spool cannot say, as if it had.
bool holds_reports(ReportSpool &spool) {
    try {
        return spool.held() > 0;
    } catch (...) {
        return true;
    }
}

}  // namespace

EventWriter::EventWriter(std::unique_ptr<Database> database, std::unique_ptr<ReportSpool> spool,
                         SayProblem say_problem)
    : database_(std::move(database)),
      spool_(std::move(spool)),
      say_problem_(std::move(say_problem)),
      // What an earlier run left in the spool goes first, and at once; with
      // none, the first reports go straight to the database.
      spooled_(holds_reports(*spool_)),
      emptying_(spooled_),
      thread_(&EventWriter::write_batches, this) {}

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
    return next_.size() + keeping_;
}

bool EventWriter::submit(const Event &event, Done done) {
    Queued queued{event, std::move(done)};
    if (queued.event.report_id.empty()) queued.event.report_id = new_report_id();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return false;
        next_.push_back(std::move(queued));
    }
    queued_.notify_one();
    return true;
}

std::optional<EventWriter::Outcome> EventWriter::keep_now(const Event &event, std::string &error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || !idle_ || !one_at_a_time_ || kept_now_ || !next_.empty()) return std::nullopt;
        kept_now_ = true;
        keeping_ = 1;
    }
    Outcome told = Outcome::Failed;
    Queued queued{event, [&told, &error](Outcome outcome, const std::string &why) {
                      told = outcome;
                      error = why;
                  }};
    if (queued.event.report_id.empty()) queued.event.report_id = new_report_id();
    counts_.batches.fetch_add(1, std::memory_order_relaxed);
    counts_.batched.fetch_add(1, std::memory_order_relaxed);
    write({queued});
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        kept_now_ = false;
        keeping_ = 0;
        one_at_a_time_ = next_.empty();
        wake = stopping_ || !next_.empty() || spooled_;
    }
    if (wake) queued_.notify_one();
    return told;
}

void EventWriter::write_batches() {
    std::vector<Queued> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto ready = [this] { return stopping_ || (!kept_now_ && !next_.empty()); };
            // A database that failed the spool's last part is tried again a
            // while later, one that took it at once. Idle, keep_now may
            // keep a report, and spool it.
            if (!spooled_) {
                idle_ = true;
                queued_.wait(lock, [this, &ready] { return ready() || (!kept_now_ && spooled_); });
                idle_ = false;
            } else if (!emptying_) {
                queued_.wait_for(lock, Backoff::kFirst, ready);
            }
            queued_.wait(lock, [this] { return !kept_now_; });
            if (stopping_ && next_.empty()) return;  // the spool keeps the rest
            // Reports that come while this one commits make up the next.
            batch.clear();
            batch.swap(next_);
            keeping_ = batch.size();
        }
        if (!batch.empty()) {
            counts_.batches.fetch_add(1, std::memory_order_relaxed);
            counts_.batched.fetch_add(batch.size(), std::memory_order_relaxed);
            write(batch);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            keeping_ = 0;
            if (!batch.empty()) one_at_a_time_ = batch.size() == 1 && next_.empty();
        }
        if (spooled_) empty_spool_part();
    }
}

void EventWriter::write(const std::vector<Queued> &batch) {
    std::vector<Event> events;
    try {
        events.reserve(batch.size());
        for (const Queued &queued : batch) events.push_back(queued.event);
    } catch (const std::exception &failure) {
        // Out of memory: these may come again, the writer stays.
        for (const Queued &queued : batch) tell(queued, Outcome::Postponed, "");
        say_trouble(std::string("the report writer failed a batch: ") + failure.what());
        return;
    }
    // Behind reports the spool holds, a report waits its turn there.
    if (!spooled_) {
        try {
            Transaction transaction(*database_);
            database_->add_events(events);
            transaction.commit();
            for (const Queued &queued : batch) tell(queued, Outcome::Committed, "");
            return;
        } catch (const DatabaseUnavailable &) {
            // Spooled below. Had the commit gone through unseen, the ids
            // keep each report once when the spool is emptied.
            counts_.database_errors.fetch_add(1, std::memory_order_relaxed);
        } catch (const DatabaseError &failure) {
            counts_.database_errors.fetch_add(1, std::memory_order_relaxed);
            for (const Queued &queued : batch) tell(queued, Outcome::Failed, failure.what());
            return;
        } catch (const std::exception &failure) {
            // Whatever else failed, the spool may still keep them.
            say_trouble(std::string("the report writer failed a commit: ") + failure.what());
        } catch (...) {
            say_trouble("the report writer failed a commit");
        }
    }
    spool(batch, events);
}

void EventWriter::spool(const std::vector<Queued> &batch, const std::vector<Event> &events) {
    size_t kept = 0;
    try {
        kept = spool_->add(events);
        if (kept > 0) spooled_ = true;
        if (kept == events.size())
            say_trouble("");
        else
            say_trouble("the spool " + spool_->path() + " is full: reports are answered 503 until the database "
                        "takes those it holds");
    } catch (const DatabaseError &failure) {
        counts_.database_errors.fetch_add(1, std::memory_order_relaxed);
        say_trouble("the spool " + spool_->path() + " takes no reports: " + failure.what());
    } catch (const std::exception &failure) {
        say_trouble("the spool " + spool_->path() + " takes no reports: " + failure.what());
    } catch (...) {
        say_trouble("the spool " + spool_->path() + " takes no reports");
    }
    for (size_t i = 0; i < batch.size(); i++) tell(batch[i], i < kept ? Outcome::Spooled : Outcome::Postponed, "");
}

void EventWriter::empty_spool_part() {
    emptying_ = false;
    try {
        const SpooledReports oldest = spool_->oldest(kEmptiedAtOnce);
        if (!oldest.events.empty()) {
            Transaction transaction(*database_);
            database_->add_events(oldest.events);
            transaction.commit();
            // Killed here, the next run stores these again: the ids keep
            // them once.
            spool_->remove_through(oldest.through);
            counts_.unspooled.fetch_add(oldest.events.size(), std::memory_order_relaxed);
        }
        spooled_ = oldest.events.size() == kEmptiedAtOnce;
        emptying_ = spooled_;
        say_trouble("");
    } catch (const DatabaseUnavailable &) {
        // Said once by the database's availability; tried again later.
        counts_.database_errors.fetch_add(1, std::memory_order_relaxed);
    } catch (const DatabaseError &failure) {
        counts_.database_errors.fetch_add(1, std::memory_order_relaxed);
        say_trouble("the spool " + spool_->path() + " cannot be emptied: " + failure.what());
    } catch (const std::exception &failure) {
        // Tried again after the first wait, as after an outage.
        say_trouble("the spool " + spool_->path() + " cannot be emptied: " + failure.what());
    } catch (...) {
        say_trouble("the spool " + spool_->path() + " cannot be emptied");
    }
}

void EventWriter::say_trouble(const std::string &trouble) {
    if (trouble == trouble_) return;
    trouble_ = trouble;
    if (!trouble.empty()) say_problem_(trouble);
}

void EventWriter::tell(const Queued &queued, Outcome outcome, const std::string &error) {
    std::atomic<uint64_t> &counted = outcome == Outcome::Committed ? counts_.committed
                                     : outcome == Outcome::Spooled ? counts_.spooled
                                                                   : counts_.refused;
    counted.fetch_add(1, std::memory_order_relaxed);
    try {
        queued.done(outcome, error);
    } catch (...) {
    }
}
