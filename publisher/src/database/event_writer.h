// The reports' one writer: a thread of its own with a connection of its
// own commits every report queued meanwhile in one transaction, so that an
// answered report is stored and a burst costs a few commits, not one each.
// While the database is away or busy, the reports go to the spool instead,
// and from there, oldest first, into the database once it takes them.
#ifndef VELMORA_PUBLISHER_EVENT_WRITER_H
#define VELMORA_PUBLISHER_EVENT_WRITER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/database.h"
#include "database/report_spool.h"

class EventWriter {
public:
    enum class Outcome {
        Committed,  // in the database
        Spooled,    // in the spool, for the database later
        Postponed,  // neither: the spool is full or failing, the report may come again later
        Failed,     // the database refused it, for the reason given
    };
    // Told once the event is kept or not, with the reason when Failed.
    using Done = std::function<void(Outcome outcome, const std::string &error)>;
    using SayProblem = std::function<void(const std::string &problem)>;
    // What the writer has done so far, counted as it happens, on its
    // thread or keep_now's, and read from any.
    struct Counts {
        std::atomic<uint64_t> committed{0};  // reports told Committed
        std::atomic<uint64_t> spooled{0};    // told Spooled
        std::atomic<uint64_t> refused{0};    // told Postponed or Failed
        std::atomic<uint64_t> unspooled{0};  // moved from the spool into the database
        std::atomic<uint64_t> batches{0};    // batches taken from the queue
        std::atomic<uint64_t> batched{0};    // the reports in them
        std::atomic<uint64_t> database_errors{0};  // failed tries of the database or the spool
    };

    // say_problem hears of the spool's troubles, once each, from the
    // writer's thread or keep_now's, never two at once.
    EventWriter(std::unique_ptr<Database> database, std::unique_ptr<ReportSpool> spool, SayProblem say_problem);
    // stop().
    ~EventWriter();
    EventWriter(const EventWriter &) = delete;
    EventWriter &operator=(const EventWriter &) = delete;

    // Queues the event, giving it a report id of its own unless it has
    // one; done is called on the writer's thread. False, with done never
    // called, once the writer is stopping.
    bool submit(const Event &event, Done done);
    // Keeps the event at once on the calling thread, as its own batch, when
    // the writer has nothing else to do and reports come one at a time: a
    // lone report is then answered without waking the writer and waiting
    // for it. Nothing when the writer is busy or was lately, keeps the
    // spool's reports or is stopping: submit instead.
    std::optional<Outcome> keep_now(const Event &event, std::string &error);
    // Keeps what is queued, tells each, then ends the thread; once. The
    // spool keeps what it holds for the next run.
    void stop();
    // The events queued or being kept: not yet told; from any thread.
    size_t unfinished();
    const Counts &counts() const { return counts_; }

private:
    struct Queued {
        Event event;
        Done done;
    };

    void write_batches();
    void write(const std::vector<Queued> &batch);
    void spool(const std::vector<Queued> &batch, const std::vector<Event> &events);
    // Moves one part of the spool, oldest first, into the database.
    void empty_spool_part();
    // Each trouble said once, until the spool works again.
    void say_trouble(const std::string &trouble);
    // What a report's answer throws must not end the writer.
    void tell(const Queued &queued, Outcome outcome, const std::string &error);

    std::unique_ptr<Database> database_;
    std::unique_ptr<ReportSpool> spool_;
    SayProblem say_problem_;
    // The writer's thread's, or keep_now's while it keeps a report:
    std::atomic<bool> spooled_{false};  // the spool holds reports, so that new ones go after them
    bool emptying_ = false;             // the last part went into the database: the next goes at once
    std::string trouble_;               // said last
    Counts counts_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::vector<Queued> next_;
    size_t keeping_ = 0;  // events of the batch on its way
    bool idle_ = false;   // the writer waits for reports, none in the spool
    bool kept_now_ = false;  // keep_now has the database: the writer waits for it
    // The last commit held one report and none came meanwhile: under load
    // a report waits for the next batch rather than taking a commit alone.
    bool one_at_a_time_ = true;
    bool stopping_ = false;
    std::thread thread_;  // last: started once the rest is ready
};

#endif  // VELMORA_PUBLISHER_EVENT_WRITER_H
