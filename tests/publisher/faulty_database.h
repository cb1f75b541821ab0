// A database that fails on cue: every call goes to a real database, but
// add_events first runs the next of the faults the test gave, which may
// throw anything, as a rule or an allocation might on the way.
#ifndef VELMORA_TESTS_PUBLISHER_FAULTY_DATABASE_H
#define VELMORA_TESTS_PUBLISHER_FAULTY_DATABASE_H

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "database/database.h"

class FaultyDatabase final : public Database {
public:
    using Fault = std::function<void()>;  // throws, or returns to let the call through

    FaultyDatabase(std::unique_ptr<Database> real, std::vector<Fault> faults)
        : real_(std::move(real)), faults_(std::move(faults)) {}

    // How many calls of add_events have come, faulty or not; from any thread.
    int add_events_calls() const { return calls_.load(); }

    void begin() override { real_->begin(); }
    void commit() override { real_->commit(); }
    void rollback() override { real_->rollback(); }
    void make_commits_durable() override { real_->make_commits_durable(); }
    int schema_version() override { return real_->schema_version(); }
    std::vector<Application> applications() override { return real_->applications(); }
    std::optional<Application> application(const std::string &name) override { return real_->application(name); }
    void add_application(const Application &application) override { real_->add_application(application); }
    void remove_application(const std::string &name) override { real_->remove_application(name); }
    void note_change(const std::string &application, int64_t now) override { real_->note_change(application, now); }
    StoredOptions options(const std::string &application) override { return real_->options(application); }
    void set_option(const std::string &application, const std::string &key, const std::string &value) override {
        real_->set_option(application, key, value);
    }
    void remove_option(const std::string &application, const std::string &key) override {
        real_->remove_option(application, key);
    }
    std::optional<StoredDraft> draft(const std::string &application) override { return real_->draft(application); }
    void put_draft(const std::string &application, const StoredDraft &draft) override {
        real_->put_draft(application, draft);
    }
    void remove_draft(const std::string &application) override { real_->remove_draft(application); }
    int64_t add_feed_version(const std::string &application, const FeedVersion &version) override {
        return real_->add_feed_version(application, version);
    }
    std::vector<FeedVersion> feed_versions(const std::string &application, int64_t limit) override {
        return real_->feed_versions(application, limit);
    }
    std::vector<StoredHint> hints(const std::string &application) override { return real_->hints(application); }
    void add_hint(const std::string &application, const StoredHint &hint) override {
        real_->add_hint(application, hint);
    }
    void update_hint(const std::string &application, const StoredHint &hint) override {
        real_->update_hint(application, hint);
    }
    void remove_hint(const std::string &application, const std::string &id) override {
        real_->remove_hint(application, id);
    }
    void add_events(const std::vector<Event> &events) override { fail_on_cue(); real_->add_events(events); }
    std::vector<EventCount> event_counts(const std::string &application, int64_t since) override {
        return real_->event_counts(application, since);
    }
    std::vector<User> users() override { return real_->users(); }
    std::optional<User> user(const std::string &name) override { return real_->user(name); }
    void add_user(const User &user) override { real_->add_user(user); }
    void set_password_hash(const std::string &name, const std::string &password_hash) override {
        real_->set_password_hash(name, password_hash);
    }
    void remove_user(const std::string &name) override { real_->remove_user(name); }
    void add_session(const ConsoleSession &session) override { real_->add_session(session); }
    std::optional<ConsoleSession> session(const std::string &token_hash) override { return real_->session(token_hash); }
    void touch_session(const std::string &token_hash, int64_t now) override { real_->touch_session(token_hash, now); }
    void remove_session(const std::string &token_hash) override { real_->remove_session(token_hash); }
    int64_t remove_sessions_of(const std::string &user_name) override { return real_->remove_sessions_of(user_name); }
    int64_t remove_sessions_idle_since(int64_t since) override { return real_->remove_sessions_idle_since(since); }
    std::optional<SignInFailures> sign_in_failures(const std::string &subject) override {
        return real_->sign_in_failures(subject);
    }
    void put_sign_in_failures(const SignInFailures &failures) override { real_->put_sign_in_failures(failures); }
    void remove_sign_in_failures(const std::string &subject) override { real_->remove_sign_in_failures(subject); }
    int64_t remove_sign_in_failures_before(int64_t since) override {
        return real_->remove_sign_in_failures_before(since);
    }
    void add_device(const ConsoleDevice &device) override { real_->add_device(device); }
    std::optional<ConsoleDevice> device(const std::string &token_hash) override { return real_->device(token_hash); }
    int64_t remove_devices_made_before(int64_t since) override { return real_->remove_devices_made_before(since); }
    void add_audit_entry(const AuditEntry &entry) override { real_->add_audit_entry(entry); }
    std::vector<AuditEntry> audit_entries(int64_t limit,
                                          const std::optional<std::string> &application, int64_t skip) override {
        return real_->audit_entries(limit, application, skip);
    }

private:
    void fail_on_cue() {
        const size_t call = static_cast<size_t>(calls_++);
        if (call < faults_.size() && faults_[call]) faults_[call]();
    }

    std::unique_ptr<Database> real_;
    std::vector<Fault> faults_;
    std::atomic<int> calls_{0};
};

#endif  // VELMORA_TESTS_PUBLISHER_FAULTY_DATABASE_H
