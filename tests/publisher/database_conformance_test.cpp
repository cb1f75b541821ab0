// Every method of Database, called on each database, gives the same
// answers: the statements are written once, and these tests hold the
// databases to them. kCases names the test that checks each method; a
// method of database.h that it leaves out fails TheCasesNameEveryMethod.
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "database/schema_migrations.h"
#include "verb_runs.h"

namespace {

const struct {
    const char *method;
    const char *test;  // suite.name, run on each database
} kCases[] = {
    {"begin", "DatabaseConformance.TransactionsCommitOrRollBack"},
    {"commit", "DatabaseConformance.TransactionsCommitOrRollBack"},
    {"rollback", "DatabaseConformance.TransactionsCommitOrRollBack"},
    {"make_commits_durable", "DatabaseConformance.TransactionsCommitOrRollBack"},
    {"schema_version", "DatabaseConformance.TheSchemaIsTheNewest"},
    {"applications", "DatabaseConformance.Applications"},
    {"application", "DatabaseConformance.Applications"},
    {"add_application", "DatabaseConformance.Applications"},
    {"remove_application", "DatabaseConformance.Applications"},
    {"note_change", "DatabaseConformance.Applications"},
    {"options", "DatabaseConformance.Options"},
    {"set_option", "DatabaseConformance.Options"},
    {"remove_option", "DatabaseConformance.Options"},
    {"draft", "DatabaseConformance.Drafts"},
    {"put_draft", "DatabaseConformance.Drafts"},
    {"remove_draft", "DatabaseConformance.Drafts"},
    {"add_feed_version", "DatabaseConformance.FeedVersions"},
    {"feed_versions", "DatabaseConformance.FeedVersions"},
    {"hints", "DatabaseConformance.Hints"},
    {"add_hint", "DatabaseConformance.Hints"},
    {"update_hint", "DatabaseConformance.Hints"},
    {"remove_hint", "DatabaseConformance.Hints"},
    {"add_events", "DatabaseConformance.EventsAndTheirCounts"},
    {"event_counts", "DatabaseConformance.EventsAndTheirCounts"},
    {"users", "ConsoleDatabase.UsersAreKeptByName"},
    {"user", "ConsoleDatabase.UsersAreKeptByName"},
    {"add_user", "ConsoleDatabase.UsersAreKeptByName"},
    {"set_password_hash", "ConsoleDatabase.UsersAreKeptByName"},
    {"remove_user", "ConsoleDatabase.UsersAreKeptByName"},
    {"add_session", "ConsoleDatabase.SessionsAreFoundTouchedAndEnded"},
    {"session", "ConsoleDatabase.SessionsAreFoundTouchedAndEnded"},
    {"touch_session", "ConsoleDatabase.SessionsAreFoundTouchedAndEnded"},
    {"remove_session", "ConsoleDatabase.SessionsAreFoundTouchedAndEnded"},
    {"remove_sessions_of", "ConsoleDatabase.SessionsAreFoundTouchedAndEnded"},
    {"remove_sessions_idle_since", "ConsoleDatabase.SessionsAreFoundTouchedAndEnded"},
    {"sign_in_failures", "ConsoleDatabase.SignInFailuresAreKeptBySubject"},
    {"put_sign_in_failures", "ConsoleDatabase.SignInFailuresAreKeptBySubject"},
    {"remove_sign_in_failures", "ConsoleDatabase.SignInFailuresAreKeptBySubject"},
    {"remove_sign_in_failures_before", "ConsoleDatabase.SignInFailuresAreKeptBySubject"},
    {"add_device", "ConsoleDatabase.DevicesAreFoundAndEnded"},
    {"device", "ConsoleDatabase.DevicesAreFoundAndEnded"},
    {"remove_devices_made_before", "ConsoleDatabase.DevicesAreFoundAndEnded"},
    {"add_audit_entry", "ConsoleDatabase.AuditEntriesComeNewestFirst"},
    {"audit_entries", "ConsoleDatabase.AuditEntriesComeNewestFirst"},
};

// The virtual methods that class Database declares in its header.
std::set<std::string> declared_methods() {
    std::ifstream file(VELMORA_DATABASE_HEADER);
    std::stringstream text;
    text << file.rdbuf();
    const std::string header = text.str();
    const size_t start = header.find("class Database {");
    const size_t end = header.find("\n};", start);
    EXPECT_NE(start, std::string::npos) << VELMORA_DATABASE_HEADER;
    if (start == std::string::npos || end == std::string::npos) return {};
    const std::string body = header.substr(start, end - start);
    static const std::regex method(R"(virtual\s+[^;(~]*?\b(\w+)\s*\()");
    std::set<std::string> methods;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), method); it != std::sregex_iterator(); ++it)
        methods.insert((*it)[1]);
    return methods;
}

TEST(DatabaseConformanceCases, TheCasesNameEveryMethod) {
    std::set<std::string> named;
    for (const auto &c : kCases) EXPECT_TRUE(named.insert(c.method).second) << c.method << " named twice";
    const std::set<std::string> declared = declared_methods();
    EXPECT_EQ(declared.size(), std::size(kCases));
    for (const std::string &method : declared) EXPECT_TRUE(named.count(method)) << method << " has no case";
    for (const std::string &method : named) EXPECT_TRUE(declared.count(method)) << method << " is not declared";

    // Each test named is one that runs on each database.
    std::set<std::string> tests;
    const testing::UnitTest &unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); i++) {
        const testing::TestSuite &suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); j++) {
            std::string name = suite.name() + std::string(".") + suite.GetTestInfo(j)->name();
            if (name.rfind("On/", 0) == 0 && name.size() > 7 && name.compare(name.size() - 7, 7, "/SQLite") == 0)
                tests.insert(name.substr(3, name.size() - 10));
        }
    }
    for (const auto &c : kCases) EXPECT_TRUE(tests.count(c.test)) << c.test << " (for " << c.method << ") not found";
}

class DatabaseConformance : public VerbRuns {
protected:
    void SetUp() override {
        VerbRuns::SetUp();
        if (HasFatalFailure()) return;
        database_open_ = open();
        ASSERT_TRUE(database_open_);
    }
    Database &db() { return *database_open_; }

    std::unique_ptr<Database> database_open_;
};

INSTANTIATE_TEST_SUITE_P(On, DatabaseConformance, testing::ValuesIn(databases()), database_name);

// Texts that would break SQL pasted together.
const std::string kOdd = "it's \"quoted\" $1 ? ?1 :a @a \\ 100%\n-- not a comment; \u00e9";

std::vector<std::string> names_of(const std::vector<Application> &applications) {
    std::vector<std::string> names;
    for (const Application &application : applications) names.push_back(application.name);
    return names;
}

TEST_P(DatabaseConformance, TheSchemaIsTheNewest) {
    EXPECT_EQ(db().schema_version(), kMigrations[kMigrationCount - 1].version);
    // Opened again, nothing is migrated twice.
    EXPECT_EQ(open()->schema_version(), kMigrations[kMigrationCount - 1].version);
}

TEST_P(DatabaseConformance, TransactionsCommitOrRollBack) {
    db().make_commits_durable();
    std::unique_ptr<Database> other = open();
    ASSERT_TRUE(other);

    db().begin();
    db().add_application({"Kept", "windows-1252", 0, 10});
    EXPECT_FALSE(other->application("Kept"));  // not yet committed
    db().commit();
    EXPECT_TRUE(other->application("Kept"));

    db().begin();
    db().add_application({"Dropped", "windows-1252", 0, 10});
    db().note_change("Kept", 20);
    db().rollback();
    EXPECT_FALSE(db().application("Dropped"));
    EXPECT_EQ(db().application("Kept")->revision, 0);

    // A failed statement inside leaves a transaction that still rolls back,
    // and the next begins afresh.
    {
        Transaction transaction(db());
        db().add_application({"Dropped", "windows-1252", 0, 10});
        EXPECT_THROW(db().add_application({"Kept", "windows-1252", 0, 10}), DatabaseError);
    }
    EXPECT_FALSE(db().application("Dropped"));
    {
        Transaction transaction(db());
        db().add_application({"Later", "windows-1252", 0, 10});
        transaction.commit();
    }
    EXPECT_EQ(names_of(other->applications()), (std::vector<std::string>{"Kept", "Later"}));
}

TEST_P(DatabaseConformance, Applications) {
    const Application written[] = {
        {"alpha", "windows-1252", 0, 100},
        {"\u00c4rger", "windows-1250", 0, 200},
        {"Zed", "windows-1252", 0, 300},
        {kOdd, "windows-1251", 0, 400},
    };
    for (const Application &application : written) db().add_application(application);
    EXPECT_THROW(db().add_application({"alpha", "windows-1252", 0, 1}), DatabaseError);

    // Byte order on both databases, whatever the server's collation.
    EXPECT_EQ(names_of(db().applications()), (std::vector<std::string>{"Zed", "alpha", kOdd, "\u00c4rger"}));
    const std::optional<Application> odd = db().application(kOdd);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->code_page, "windows-1251");
    EXPECT_EQ(odd->revision, 0);
    EXPECT_EQ(odd->changed_at, 400);
    EXPECT_FALSE(db().application("Alpha"));  // names differ in case

    db().note_change("alpha", 1000);
    db().note_change("alpha", 1001);
    db().note_change("nobody", 1002);
    const std::optional<Application> alpha = db().application("alpha");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->revision, 2);
    EXPECT_EQ(alpha->changed_at, 1001);
    EXPECT_EQ(db().application("Zed")->revision, 0);

    // What the application is made of goes with it; its events stay.
    db().set_option("alpha", "url", "feeds.example/hints.txt");
    db().add_hint("alpha", StoredHint{{"h", "Line", "", "http://x.example/", "now", "never"}, false});
    db().put_draft("alpha", {2, 1001, "root", "content"});
    db().add_feed_version("alpha", {0, 1001, "root", "content"});
    db().add_events({{1001, "alpha", "h", "hint"}});
    db().remove_application("alpha");
    db().remove_application("nobody");
    EXPECT_FALSE(db().application("alpha"));
    EXPECT_EQ(names_of(db().applications()), (std::vector<std::string>{"Zed", kOdd, "\u00c4rger"}));
    db().add_application({"alpha", "windows-1252", 0, 2000});
    EXPECT_TRUE(db().options("alpha").empty());
    EXPECT_TRUE(db().hints("alpha").empty());
    EXPECT_FALSE(db().draft("alpha"));
    EXPECT_TRUE(db().feed_versions("alpha", 10).empty());
    EXPECT_EQ(db().event_counts("alpha", 0).size(), 1u);
}

TEST_P(DatabaseConformance, Options) {
    for (const char *name : {"A", "B"}) db().add_application({name, "windows-1252", 0, 1});
    db().set_option("A", "url", "feeds.example/hints.txt");
    db().set_option("A", "random", "1");
    db().set_option("A", "url", kOdd);  // replaces
    db().set_option("B", "url", "other.example/");
    EXPECT_EQ(db().options("A"), (StoredOptions{{"random", "1"}, {"url", kOdd}}));
    db().remove_option("A", "random");
    db().remove_option("A", "gethints");  // none: nothing to do
    EXPECT_EQ(db().options("A"), (StoredOptions{{"url", kOdd}}));
    EXPECT_EQ(db().options("B"), (StoredOptions{{"url", "other.example/"}}));
    EXPECT_TRUE(db().options("C").empty());
    EXPECT_THROW(db().set_option("C", "url", "x"), DatabaseError);  // no such application
}

TEST_P(DatabaseConformance, Drafts) {
    for (const char *name : {"A", "B"}) db().add_application({name, "windows-1252", 0, 1});
    EXPECT_FALSE(db().draft("A"));
    db().put_draft("A", {3, 100, "root", "first"});
    db().put_draft("A", {4, 200, "ops", kOdd});  // replaces
    db().put_draft("B", {0, 300, "root", ""});
    const std::optional<StoredDraft> a = db().draft("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->based_on_revision, 4);
    EXPECT_EQ(a->changed_at, 200);
    EXPECT_EQ(a->changed_by, "ops");
    EXPECT_EQ(a->content, kOdd);
    db().remove_draft("A");
    db().remove_draft("A");
    EXPECT_FALSE(db().draft("A"));
    ASSERT_TRUE(db().draft("B"));
    EXPECT_EQ(db().draft("B")->content, "");
    EXPECT_THROW(db().put_draft("C", {0, 1, "root", "x"}), DatabaseError);  // no such application
}

TEST_P(DatabaseConformance, FeedVersions) {
    for (const char *name : {"A", "B"}) db().add_application({name, "windows-1252", 0, 1});
    const struct {
        const char *application;
        int64_t published_at;
        std::string content;
        int64_t number;
    } published[] = {
        {"A", 10, "one", 1},
        {"A", 20, kOdd, 2},
        {"B", 30, "b one", 1},
        {"A", 40, "three", 3},
    };
    for (const auto &p : published)
        EXPECT_EQ(db().add_feed_version(p.application, {0, p.published_at, "root", p.content}), p.number)
            << p.application << " " << p.published_at;

    const std::vector<FeedVersion> newest = db().feed_versions("A", 2);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].version, 3);
    EXPECT_EQ(newest[0].published_at, 40);
    EXPECT_EQ(newest[0].published_by, "root");
    EXPECT_EQ(newest[0].content, "three");
    EXPECT_EQ(newest[1].version, 2);
    EXPECT_EQ(newest[1].content, kOdd);
    EXPECT_EQ(db().feed_versions("A", 100).size(), 3u);
    EXPECT_EQ(db().feed_versions("B", 100).size(), 1u);
    EXPECT_TRUE(db().feed_versions("C", 100).empty());
}

TEST_P(DatabaseConformance, Hints) {
    for (const char *name : {"A", "B"}) db().add_application({name, "windows-1252", 0, 1});
    const StoredHint spring{{"spring", "Spring sale", "", "http://shop.example/", "now", "6/30/2099"}, false};
    const StoredHint odd{{kOdd, kOdd, kOdd, "http://shop.example/?a=1&b=2", "1/2/2000", "never"}, true};
    const StoredHint old{{"old", "Old", "line two", "http://shop.example/old", "now", "1/2/2001"}, true};
    for (const StoredHint &hint : {spring, odd, old}) db().add_hint("A", hint);
    db().add_hint("B", old);
    EXPECT_THROW(db().add_hint("A", spring), DatabaseError);
    EXPECT_THROW(db().add_hint("C", spring), DatabaseError);  // no such application

    const auto same = [](const StoredHint &a, const StoredHint &b) {
        return a.id == b.id && a.line1 == b.line1 && a.line2 == b.line2 && a.url == b.url && a.start == b.start &&
               a.end == b.end && a.ended == b.ended;
    };
    const auto expect_hints = [&](const std::string &application, const std::vector<StoredHint> &expected) {
        const std::vector<StoredHint> found = db().hints(application);
        ASSERT_EQ(found.size(), expected.size()) << application;
        for (size_t i = 0; i < found.size(); i++) EXPECT_TRUE(same(found[i], expected[i])) << application << " " << i;
    };
    expect_hints("A", {spring, odd, old});  // in the order they were added

    StoredHint ended = spring;
    ended.line2 = "Half price";
    ended.end = "7/1/2099";
    ended.ended = true;
    db().update_hint("A", ended);
    StoredHint reopened = odd;
    reopened.ended = false;
    db().update_hint("A", reopened);
    db().update_hint("A", StoredHint{{"nobody"}, false});
    expect_hints("A", {ended, reopened, old});
    expect_hints("B", {old});

    // One removed and added again goes last.
    db().remove_hint("A", "spring");
    db().remove_hint("A", "nobody");
    db().add_hint("A", spring);
    expect_hints("A", {reopened, old, spring});
    expect_hints("B", {old});
    EXPECT_TRUE(db().hints("C").empty());
}

TEST_P(DatabaseConformance, EventsAndTheirCounts) {
    constexpr int64_t kDay = 86400;
    constexpr int64_t kFourth = 1728000000;  // 2024-10-04 00:00:00 UTC
    const auto events = [](size_t count, const Event &event) { return std::vector<Event>(count, event); };
    const auto append = [](std::vector<Event> &to, const std::vector<Event> &more) {
        to.insert(to.end(), more.begin(), more.end());
    };
    // More than one INSERT's rows at once, then a few, then exactly one
    // INSERT's worth, then none.
    std::vector<Event> first = events(300, {kFourth + 10, "A", "a", "hint"});
    append(first, events(1, {kFourth - 1, "A", "a", "hint"}));  // the third
    append(first, events(1, {kFourth + kDay - 1, "A", kOdd, "hint"}));
    db().add_events(first);
    std::vector<Event> second = events(2, {kFourth + kDay, "A", "b", "primary"});
    append(second, events(1, {kFourth + kDay + 5, "A", "0", "backup"}));
    append(second, events(1, {kFourth + kDay + 6, "A", "B", "hint"}));
    append(second, events(1, {kFourth + kDay + 7, "A", "\u00e9", "hint"}));
    append(second, events(3, {kFourth + kDay + 8, "Other", "a", "hint"}));
    db().add_events(second);
    db().add_events(events(256, {kFourth + kDay + 9, "A", "a", "hint"}));
    db().add_events({});

    const auto counts_of = [&](const std::string &application, int64_t since) {
        std::vector<std::string> rows;
        for (const EventCount &count : db().event_counts(application, since))
            rows.push_back(count.day + "," + count.action + "," + count.hint_id + "," + std::to_string(count.count));
        return rows;
    };
    // By day, then action and id in byte order.
    EXPECT_EQ(counts_of("A", kFourth), (std::vector<std::string>{
                                           "2024-10-04,hint,a,300",
                                           "2024-10-04,hint," + kOdd + ",1",
                                           "2024-10-05,backup,0,1",
                                           "2024-10-05,hint,B,1",
                                           "2024-10-05,hint,a,256",
                                           "2024-10-05,hint,\u00e9,1",
                                           "2024-10-05,primary,b,2",
                                       }));
    EXPECT_EQ(counts_of("A", 0).front(), "2024-10-03,hint,a,1");
    // Whole days, from since's on.
    EXPECT_EQ(counts_of("A", kFourth + kDay + 6), counts_of("A", kFourth + kDay));
    EXPECT_EQ(counts_of("A", kFourth + kDay).size(), 5u);
    EXPECT_EQ(counts_of("Other", 0), (std::vector<std::string>{"2024-10-05,hint,a,3"}));
    EXPECT_TRUE(counts_of("None", 0).empty());
}

// A report stored again, as the spool's emptying does after a crash between
// the database's commit and the spool's, is kept once, within one INSERT or
// across several; events without an id are each kept.
TEST_P(DatabaseConformance, AReportStoredAgainIsKeptOnce) {
    constexpr int64_t kFourth = 1728000000;  // 2024-10-04 00:00:00 UTC
    const auto reports = [](int first, int end) {
        std::vector<Event> events;
        for (int i = first; i < end; i++) events.push_back({kFourth, "A", "a", "hint", "report-" + std::to_string(i)});
        events.push_back({kFourth, "A", "a", "hint"});
        return events;
    };
    db().add_events(reports(0, 300));
    db().add_events(reports(200, 560));  // 100 stored, 260 not
    db().add_events(reports(559, 561));
    const std::vector<EventCount> counts = db().event_counts("A", 0);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].count, 561 + 3);
}

}  // namespace
