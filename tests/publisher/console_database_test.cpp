// What the console stands on, through the Database interface on each
// database: users, their sessions, failed sign-ins, devices, and the audit
// list.
#include <algorithm>

#include "verb_runs.h"

namespace {

// Exercises users, sessions and audit entries directly through the Database interface, without
// running a verb, on each database in turn. SetUp opens one database, keeps it open for the whole
// test and adds alice and bob, whom the session tests need because a session must belong to an
// existing user. Times are small made-up numbers passed in by the tests, so the results do not
// depend on the clock.
class ConsoleDatabase : public VerbRuns {
protected:
    void SetUp() override {
        VerbRuns::SetUp();
        database_open_ = open();
        ASSERT_TRUE(database_open_);
        db().add_user({"alice", "$argon2id$alice", 100});
        db().add_user({"bob", "$argon2id$bob", 200});
    }
    Database &db() { return *database_open_; }

    std::unique_ptr<Database> database_open_;
};

INSTANTIATE_TEST_SUITE_P(On, ConsoleDatabase, testing::ValuesIn(databases()), database_name);

// Compares field by field; a field added to ConsoleSession has to be added here too, or a
// difference in it goes unnoticed.
bool same(const ConsoleSession &a, const ConsoleSession &b) {
    return a.token_hash == b.token_hash && a.user_name == b.user_name && a.created_at == b.created_at &&
           a.last_seen == b.last_seen && a.csrf_token == b.csrf_token;
}

TEST_P(ConsoleDatabase, UsersAreKeptByName) {
    db().add_user({"Alice", "$argon2id$other", 300});  // names differ in case: two users
    EXPECT_THROW(db().add_user({"alice", "$argon2id$again", 400}), DatabaseError);
    db().set_password_hash("alice", "$argon2id$new");
    const std::optional<User> alice = db().user("alice");
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->password_hash, "$argon2id$new");
    // Still the time from SetUp: neither the refused second add, which carried 400, nor the new
    // password may change it.
    EXPECT_EQ(alice->created_at, 100);
    db().remove_user("bob");
    std::vector<std::string> names;
    for (const User &user : db().users()) names.push_back(user.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alice", "alice"}));  // byte order on both databases
    EXPECT_FALSE(db().user("bob"));
}

TEST_P(ConsoleDatabase, SessionsAreFoundTouchedAndEnded) {
    const ConsoleSession first = {"hash-1", "alice", 1000, 1000, "csrf-1"};
    const ConsoleSession second = {"hash-2", "alice", 1100, 1100, "csrf-2"};
    const ConsoleSession third = {"hash-3", "bob", 1200, 1200, "csrf-3"};
    for (const ConsoleSession &session : {first, second, third}) db().add_session(session);
    // The token hash identifies a session across all users, so a second "hash-1" is refused
    // although it names bob.
    EXPECT_THROW(db().add_session({"hash-1", "bob", 1, 1, "x"}), DatabaseError);
    EXPECT_THROW(db().add_session({"hash-4", "nobody", 1, 1, "x"}), DatabaseError);  // no such user

    const std::optional<ConsoleSession> found = db().session("hash-2");
    ASSERT_TRUE(found);
    EXPECT_TRUE(same(*found, second));
    // A lookup takes the whole hash; a common beginning finds nothing.
    EXPECT_FALSE(db().session("hash-"));

    // Moves last_seen from 1000 to 2000 and leaves created_at alone. Without this the session
    // would fall to the idle cut below too.
    db().touch_session("hash-1", 2000);
    EXPECT_EQ(db().session("hash-1")->last_seen, 2000);
    EXPECT_EQ(db().session("hash-1")->created_at, 1000);
    // Idle since 1200: the one last seen at 1100 only.
    EXPECT_EQ(db().remove_sessions_idle_since(1200), 1);
    EXPECT_FALSE(db().session("hash-2"));
    EXPECT_TRUE(db().session("hash-3"));

    db().remove_session("hash-1");
    EXPECT_FALSE(db().session("hash-1"));
    // Both of alice's sessions are gone by now, one by the idle cut and one by its hash; having
    // none left gives 0, not an error.
    EXPECT_EQ(db().remove_sessions_of("alice"), 0);
    db().remove_user("bob");  // the session goes with its user
    EXPECT_FALSE(db().session("hash-3"));
}

TEST_P(ConsoleDatabase, SignInFailuresAreKeptBySubject) {
    db().put_sign_in_failures({"subject-1", 3, 1000, false});
    db().put_sign_in_failures({"subject-2", 1, 1500, true});
    db().put_sign_in_failures({"subject-1", 4, 1100, true});  // replaces the first
    const std::optional<SignInFailures> first = db().sign_in_failures("subject-1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->subject, "subject-1");
    EXPECT_EQ(first->failures, 4);
    EXPECT_EQ(first->last_failure, 1100);
    EXPECT_TRUE(first->refusal_noted);
    EXPECT_FALSE(db().sign_in_failures("subject-"));

    // Quiet since before 1500: the one last failed at 1100 only.
    EXPECT_EQ(db().remove_sign_in_failures_before(1500), 1);
    EXPECT_FALSE(db().sign_in_failures("subject-1"));
    ASSERT_TRUE(db().sign_in_failures("subject-2"));
    EXPECT_EQ(db().sign_in_failures("subject-2")->failures, 1);
    db().remove_sign_in_failures("subject-2");
    EXPECT_FALSE(db().sign_in_failures("subject-2"));
}

TEST_P(ConsoleDatabase, DevicesAreFoundAndEnded) {
    db().add_device({"device-1", "alice", 1000});
    db().add_device({"device-2", "bob", 2000});
    EXPECT_THROW(db().add_device({"device-1", "bob", 1}), DatabaseError);
    EXPECT_THROW(db().add_device({"device-3", "nobody", 1}), DatabaseError);  // no such user
    const std::optional<ConsoleDevice> found = db().device("device-1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->token_hash, "device-1");
    EXPECT_EQ(found->user_name, "alice");
    EXPECT_EQ(found->created_at, 1000);
    EXPECT_FALSE(db().device("device-"));

    EXPECT_EQ(db().remove_devices_made_before(2000), 1);
    EXPECT_FALSE(db().device("device-1"));
    EXPECT_TRUE(db().device("device-2"));
    db().remove_user("bob");  // the device goes with its user
    EXPECT_FALSE(db().device("device-2"));
}

TEST_P(ConsoleDatabase, AuditEntriesComeNewestFirst) {
    // Texts that would break SQL pasted together, and lines.
    const std::string odd = "it's \"quoted\" $1 ?\\ 100%\nsecond line";
    const AuditEntry written[] = {
        {0, 10, "root", "app add", "A", "", "name=A"},
        {0, 20, "ops", "user add", std::nullopt, "", "name=alice"},
        {0, 30, "root", "hint add", "B", "", odd},
        {0, 30, "root", "hint update", "A", odd, "id=x"},
        {0, 40, "root", "app remove", "A", "name=A", ""},
    };
    for (const AuditEntry &entry : written) {
        Transaction transaction(db());
        db().add_audit_entry(entry);
        transaction.commit();
    }
    {
        // Rolled back with its change: no entry, and no gap in seq.
        Transaction transaction(db());
        db().add_audit_entry({0, 50, "root", "app add", "C", "", "name=C"});
    }

    const std::vector<AuditEntry> all = db().audit_entries(100, std::nullopt);
    ASSERT_EQ(all.size(), std::size(written));
    for (size_t i = 0; i < all.size(); i++) {
        const AuditEntry &expected = written[std::size(written) - 1 - i];
        EXPECT_EQ(all[i].seq, static_cast<int64_t>(std::size(written) - i));
        EXPECT_EQ(all[i].at, expected.at);
        EXPECT_EQ(all[i].who, expected.who);
        EXPECT_EQ(all[i].what, expected.what);
        EXPECT_EQ(all[i].application, expected.application);
        EXPECT_EQ(all[i].before, expected.before);
        EXPECT_EQ(all[i].after, expected.after);
    }

    // A page of them: limit entries after the newest skip, of one
    // application or of all.
    const struct {
        int64_t limit;
        std::optional<std::string> application;
        int64_t skip;
        std::vector<std::string> whats;
    } cases[] = {
        {2, std::nullopt, 0, {"app remove", "hint update"}},
        {100, "A", 0, {"app remove", "hint update", "app add"}},
        {1, "A", 0, {"app remove"}},
        {100, "B", 0, {"hint add"}},
        {100, "C", 0, {}},
        {2, std::nullopt, 2, {"hint add", "user add"}},
        {2, std::nullopt, 4, {"app add"}},
        {2, std::nullopt, 5, {}},
        {1, "A", 1, {"hint update"}},
        {100, "A", 2, {"app add"}},
        {100, "B", 1, {}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> whats;
        for (const AuditEntry &entry : db().audit_entries(c.limit, c.application, c.skip)) whats.push_back(entry.what);
        EXPECT_EQ(whats, c.whats) << c.limit << " " << c.application.value_or("(all)") << " after " << c.skip;
    }
}

}  // namespace
