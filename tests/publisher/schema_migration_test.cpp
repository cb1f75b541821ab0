// A database made by an older program, with what it served, migrated by
// this one: each step of the schema keeps what the rows held.
#include "database/schema_migrations.h"
#include "publishing/feed_snapshot.h"
#include "raw_database.h"
#include "verb_runs.h"

namespace {

class SchemaMigration : public VerbRuns {};

INSTANTIATE_TEST_SUITE_P(On, SchemaMigration, testing::ValuesIn(databases()), database_name);

// What was served before every change kept a version: the one state an
// application serves without a version of it is kept as one from the
// migration on, and one whose newest version is its state keeps that.
TEST_P(SchemaMigration, AFeedServedWithoutAVersionOfItGetsOne) {
    const int64_t kOldTime = 1700000000;
    const std::string published = "options\nurl=feeds.example/p\nhint\nid=p\nline1=P\nline2=\nurl=http://p.example/\n"
                                  "start=now\nend=never\n";
    {
        RawDatabase old(database_);
        old.migrate_to(5, kOldTime);
        old.execute(
            "INSERT INTO applications (name, codepage) VALUES ('Served', 'windows-1252'), "
            "('Published', 'windows-1252'), ('Changed', 'windows-1252'), ('Empty', 'windows-1252');"
            "INSERT INTO options (application, key, value) VALUES ('Served', 'url', 'feeds.example/s'), "
            "('Served', 'gethints', '3'), ('Published', 'url', 'feeds.example/p'), ('Changed', 'url', 'c.example/');"
            // Texts that a snapshot line escapes, and an ended hint.
            "INSERT INTO hints (application, id, feed_position, line1, line2, url, start_date, end_date, ended_at) "
            "VALUES ('Served', 'b', 2, 'Back\\slash', 'tab\there', 'http://s.example/b', '3/1/2027', '6/30/2099', "
            "NULL), ('Served', 'a', 5, 'A', '', 'http://s.example/a', 'now', 'never', 1699990000), "
            "('Published', 'p', 1, 'P', '', 'http://p.example/', 'now', 'never', NULL), "
            "('Changed', 'c', 1, 'C', '', 'http://c.example/', 'now', 'never', NULL);"
            "INSERT INTO feed_versions (application, version, published_at, published_by, content) VALUES "
            "('Published', 1, 1600000000, 'root', '" +
            published + "'), ('Changed', 4, 1600000000, 'root', 'options\n')");
    }
    std::unique_ptr<Database> database = open();
    ASSERT_TRUE(database);
    EXPECT_EQ(database->schema_version(), kMigrations[kMigrationCount - 1].version);

    const std::vector<FeedVersion> served = database->feed_versions("Served", 10);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].version, 1);
    EXPECT_GT(served[0].published_at, kOldTime);  // at the migration, not before
    const std::optional<FeedSnapshot> snapshot = read_snapshot(served[0].content);
    ASSERT_TRUE(snapshot) << served[0].content;
    EXPECT_EQ(snapshot->options, database->options("Served"));
    const std::vector<StoredHint> rows = database->hints("Served");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].ended);
    EXPECT_TRUE(rows[1].ended);  // its time now the version's
    ASSERT_EQ(snapshot->hints.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(snapshot->hints[i].id, rows[i].id);  // in feed order
        EXPECT_EQ(snapshot->hints[i].line1, rows[i].line1);
        EXPECT_EQ(snapshot->hints[i].line2, rows[i].line2);
        EXPECT_EQ(snapshot->hints[i].url, rows[i].url);
        EXPECT_EQ(snapshot->hints[i].start, rows[i].start);
        EXPECT_EQ(snapshot->hints[i].end, rows[i].end);
        EXPECT_EQ(snapshot->hints[i].ended, rows[i].ended);
    }
    EXPECT_EQ(database->feed_versions("Published", 10).size(), 1u);
    const std::vector<FeedVersion> changed = database->feed_versions("Changed", 10);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].version, 5);
    EXPECT_EQ(read_snapshot(changed[0].content)->hints.size(), 1u);
    const std::vector<FeedVersion> empty = database->feed_versions("Empty", 10);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(read_snapshot(empty[0].content)->hints.empty());
}

// Events stored before their days were counted are counted by the
// migration, and those stored after add to the same counts; a report of
// theirs stored again does not.
TEST_P(SchemaMigration, EventsStoredBeforeAreCountedByDay) {
    constexpr int64_t kFourth = 1728000000;  // 2024-10-04 00:00:00 UTC
    {
        RawDatabase old(database_);
        old.migrate_to(8, kFourth);
        std::string insert = "INSERT INTO events (utc_time, application, hint_id, action, report_id) VALUES ";
        for (int i = 0; i < 500; i++) {
            const int64_t time = kFourth - 2 * 86400 + (i * 7919) % (5 * 86400) - (i % 5 == 0);
            insert += (i ? ", (" : "(") + std::to_string(time) + ", '" + (i % 3 ? "A" : "B") + "', '" +
                      std::string(i % 4 ? "a" : "it''s") + "', '" + (i % 7 ? "hint" : "primary") + "', " +
                      (i % 2 ? "'report-" + std::to_string(i) + "'" : std::string("NULL")) + ")";
        }
        old.execute(insert);
    }
    std::unique_ptr<Database> database = open();
    ASSERT_TRUE(database);
    database->add_events({{kFourth, "A", "a", "hint", "report-1"}, {kFourth, "A", "a", "hint", "report-new"},
                          {kFourth + 86400, "B", "it's", "primary"}});

    RawDatabase raw(database_);
    for (const std::string application : {"A", "B"})
        for (int64_t since : {int64_t{0}, kFourth - 86400, kFourth, kFourth + 2 * 86400}) {
            std::vector<std::string> counted;
            for (const EventCount &count : database->event_counts(application, since))
                counted.push_back(count.day + "," + count.action + "," + count.hint_id + "," +
                                  std::to_string(count.count));
            EXPECT_EQ(counted, raw.counts_of_events(application, since)) << application << " since " << since;
            EXPECT_FALSE(counted.empty());
        }
}

// Publishers started at once on a database none has made yet, as several
// serves behind one proxy are: each migration runs once, and every one of
// them starts on the newest schema.
TEST_P(SchemaMigration, ProgramsStartingAtOnceMigrateOnce) {
    constexpr int kPrograms = 6;
    std::string command;
    for (int i = 0; i < kPrograms; i++) {
        const std::string base = shell_word(folder_ + "/at_once" + std::to_string(i));
        command += "(" + shell_word(VELMORA_PUBLISH_PROGRAM) + " app list --db " + shell_word(database_) + " >" +
                   base + ".out 2>" + base + ".err; echo $? >" + base + ".status) & ";
    }
    std::system((command + "wait").c_str());
    for (int i = 0; i < kPrograms; i++) {
        const std::string base = folder_ + "/at_once" + std::to_string(i);
        EXPECT_EQ(file_text(base + ".status"), "0\n") << file_text(base + ".err");
    }
    std::unique_ptr<Database> database = open();
    ASSERT_TRUE(database);
    EXPECT_EQ(database->schema_version(), kMigrations[kMigrationCount - 1].version);
    EXPECT_EQ(RawDatabase(database_).number("SELECT COUNT(*) FROM schema_version"),
              static_cast<int64_t>(kMigrationCount));
}

}  // namespace
