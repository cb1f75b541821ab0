// What the publisher keeps: applications, their options and hints, and the
// events that later stages record. One interface, so that a server
// database can stand beside SQLite with the same schema and migrations.
#ifndef VELMORA_PUBLISHER_DATABASE_H
#define VELMORA_PUBLISHER_DATABASE_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// An application's options, key to value as stored: numbers in decimal,
// texts in UTF-8.
using StoredOptions = std::map<std::string, std::string>;

struct Application {
    std::string name;  // UTF-8, as the verbs take it
    std::string code_page;
    int64_t revision = 0;    // counts the changes of its feed
    int64_t changed_at = 0;  // seconds since 1970 (UTC) of the last one
};

// A hint's texts, and start and end as the feed writes them ("now",
// "never" or M/D/YYYY).
struct HintTexts {
    std::string id;
    std::string line1;
    std::string line2;
    std::string url;
    std::string start = "now";
    std::string end = "never";
};

// Texts in UTF-8.
struct StoredHint : HintTexts {
    bool ended = false;  // by hint end, or left out of a publication: served only to take it off hosts
};

// One report of the library: what the events table holds. No client
// address is kept.
struct Event {
    int64_t utc_time;         // seconds since 1970
    std::string application;  // the name as stored
    std::string hint_id;      // UTF-8; "0" for a download
    std::string action;       // hint, primary, backup or unverified
    // The report's own id, made when serve takes it (report_id.h) or given
    // by the proxy in front: an event whose id is stored already is not
    // stored again. Empty for none.
    std::string report_id = {};
};

// The events of one day (UTC, YYYY-MM-DD), action and hint id.
struct EventCount {
    std::string day;
    std::string action;
    std::string hint_id;
    int64_t count;
};

// Who may sign in to the console. Only the password's hash is kept.
struct User {
    std::string name;
    std::string password_hash;  // Argon2id, as hash_password gives it
    int64_t created_at = 0;     // seconds since 1970 (UTC)
};

// A console sign-in: the browser holds the token, the database only its
// hash, so that a copy of the database signs no one in.
struct ConsoleSession {
    std::string token_hash;  // token_hash() of the browser's token
    std::string user_name;
    int64_t created_at = 0;  // seconds since 1970 (UTC)
    int64_t last_seen = 0;
    std::string csrf_token;  // what the console's forms must send back
};

// The failed sign-ins counted against one subject: a name tried from one
// address, an address, or a device. subject is a hash of what it counts,
// so that a name typed as anything keeps to one short key.
struct SignInFailures {
    std::string subject;
    int64_t failures = 0;
    int64_t last_failure = 0;    // seconds since 1970 (UTC)
    bool refusal_noted = false;  // a try refused since the last failure is in the audit list
};

// A browser that has signed in as a user, which its device cookie tells
// again: the browser holds the token, the database only its hash.
struct ConsoleDevice {
    std::string token_hash;  // token_hash() of the cookie's token
    std::string user_name;
    int64_t created_at = 0;  // seconds since 1970 (UTC)
};

// One change as the audit list keeps it: who made it, when, and the changed
// thing before and after as short key=value lines (empty before an add and
// after a removal). Never a password or a hash.
struct AuditEntry {
    int64_t seq = 0;  // orders the entries: 1, 2, ... as written
    int64_t at = 0;   // seconds since 1970 (UTC)
    std::string who;
    std::string what;                        // the verb, e.g. "hint add"
    std::optional<std::string> application;  // when the change is of one
    std::string before;
    std::string after;
};

// A draft of an application's feed: its options and hints as a snapshot
// text (feed_snapshot.h), and the feed revision it was begun from.
struct StoredDraft {
    int64_t based_on_revision = 0;
    int64_t changed_at = 0;  // seconds since 1970 (UTC)
    std::string changed_by;
    std::string content;
};

// A published feed, kept so that it can be restored.
struct FeedVersion {
    int64_t version = 0;  // 1, 2, ... for each application
    int64_t published_at = 0;
    std::string published_by;
    std::string content;  // a snapshot text
};

// A failure of the database itself, not a refused change.
struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The database is away (its server cannot be reached, the connection is
// lost) or busy past the wait a writer is given: the same work may succeed
// later, so that a report is spooled and a page asks to be loaded again.
struct DatabaseUnavailable : DatabaseError {
    using DatabaseError::DatabaseError;
};

class Database {
public:
    virtual ~Database() = default;

    // One writer at a time: begin takes the write lock at once, so that a
    // change is judged on the state it replaces.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Commits that survive a power loss, not only a crash of the program:
    // SQLite syncs each commit, PostgreSQL waits for its log's flush.
    virtual void make_commits_durable() = 0;

    virtual int schema_version() = 0;

    virtual std::vector<Application> applications() = 0;
    virtual std::optional<Application> application(const std::string &name) = 0;
    // Its revision 0, changed at application.changed_at.
    virtual void add_application(const Application &application) = 0;
    // Its options and hints go with it.
    virtual void remove_application(const std::string &name) = 0;

    // Every change of what the application's feed is made of notes it:
    // a running server serves the new feed from the next revision it sees.
    virtual void note_change(const std::string &application, int64_t now) = 0;

    virtual StoredOptions options(const std::string &application) = 0;
    virtual void set_option(const std::string &application, const std::string &key, const std::string &value) = 0;
    virtual void remove_option(const std::string &application, const std::string &key) = 0;

    virtual std::optional<StoredDraft> draft(const std::string &application) = 0;
    // Replaces the application's draft, if it has one.
    virtual void put_draft(const std::string &application, const StoredDraft &draft) = 0;
    virtual void remove_draft(const std::string &application) = 0;

    // Inside the publishing transaction: its number follows the newest's.
    // Answers the number.
    virtual int64_t add_feed_version(const std::string &application, const FeedVersion &version) = 0;
    // The newest limit versions, newest first.
    virtual std::vector<FeedVersion> feed_versions(const std::string &application, int64_t limit) = 0;

    // In the order they were added: the order of the feed.
    virtual std::vector<StoredHint> hints(const std::string &application) = 0;
    virtual void add_hint(const std::string &application, const StoredHint &hint) = 0;
    // The hint of hint.id, all its fields replaced.
    virtual void update_hint(const std::string &application, const StoredHint &hint) = 0;
    virtual void remove_hint(const std::string &application, const std::string &id) = 0;

    // In as few statements as the database takes, in their order; one
    // whose report_id is stored already is left out, so that a report
    // stored twice is kept once. The counts of their days are kept with
    // them, in the caller's transaction or, outside one, in their own.
    virtual void add_events(const std::vector<Event> &events) = 0;
    // The application's events of since's UTC day and those after, by day,
    // action and id, from the counts kept: as many rows as those, however
    // many events.
    virtual std::vector<EventCount> event_counts(const std::string &application, int64_t since) = 0;

    // By name.
    virtual std::vector<User> users() = 0;
    virtual std::optional<User> user(const std::string &name) = 0;
    virtual void add_user(const User &user) = 0;
    virtual void set_password_hash(const std::string &name, const std::string &password_hash) = 0;
    // Their sessions go with them.
    virtual void remove_user(const std::string &name) = 0;

    // A session of a user who exists.
    virtual void add_session(const ConsoleSession &session) = 0;
    virtual std::optional<ConsoleSession> session(const std::string &token_hash) = 0;
    virtual void touch_session(const std::string &token_hash, int64_t now) = 0;
    virtual void remove_session(const std::string &token_hash) = 0;
    // Each answers how many sessions it ended.
    virtual int64_t remove_sessions_of(const std::string &user_name) = 0;
    // Those last seen before since.
    virtual int64_t remove_sessions_idle_since(int64_t since) = 0;

    virtual std::optional<SignInFailures> sign_in_failures(const std::string &subject) = 0;
    // Replaces the subject's row, if it has one.
    virtual void put_sign_in_failures(const SignInFailures &failures) = 0;
    virtual void remove_sign_in_failures(const std::string &subject) = 0;
    // Those whose last failure was before since; answers how many.
    virtual int64_t remove_sign_in_failures_before(int64_t since) = 0;

    // A device of a user who exists; it goes with its user.
    virtual void add_device(const ConsoleDevice &device) = 0;
    virtual std::optional<ConsoleDevice> device(const std::string &token_hash) = 0;
    // Those made before since; answers how many.
    virtual int64_t remove_devices_made_before(int64_t since) = 0;

    // Inside the change's transaction: its seq follows the newest entry's,
    // which the writer's lock keeps unique. entry.seq is not read.
    virtual void add_audit_entry(const AuditEntry &entry) = 0;
    // The newest limit entries after the newest skip ones, of one application
    // when given; newest first.
    virtual std::vector<AuditEntry> audit_entries(int64_t limit, const std::optional<std::string> &application,
                                                  int64_t skip = 0) = 0;
};

// A transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Database &database) : database_(database) { database_.begin(); }
    ~Transaction() {
        if (!done_) database_.rollback();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit() {
        database_.commit();
        done_ = true;
    }

private:
    Database &database_;
    bool done_ = false;
};

class DatabaseAvailability;

// The database that --db names: a file path for SQLite, or a
// postgresql:// URL, created with its schema on first use and migrated to
// the newest schema. Null with the reason in error when it cannot be had.
// Once open, it connects again after losing its connection. With
// availability, the program's view of the database, each outage is told to
// it, and a database that is away is tried a few times over some seconds
// before it is given up.
std::unique_ptr<Database> open_database(const std::string &location, std::string &error,
                                        DatabaseAvailability *availability = nullptr);

#endif  // VELMORA_PUBLISHER_DATABASE_H
