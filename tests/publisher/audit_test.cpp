// The audit list the verbs write: who ran each change, and the changed
// thing before and after; nothing secret, and nothing for a refused change.
#include <cstdio>
#include <regex>

#include "verb_runs.h"

namespace {

// Runs the changing verbs on each database and checks the audit entries they leave, first as rows
// read through the Database interface, then as text printed by the audit verb. every_change() is
// the script for both: a test runs its verbs from top to bottom and compares what was stored or
// printed with the entries listed beside them. A third test sets up a few things, then runs verbs
// that must be refused and watches that the number of entries stands still. Rows come back newest
// first, while the script is oldest first, so comparing them means walking one of the two
// backwards.
class AuditList : public VerbRuns {
protected:
    // The entries, newest first, times written as <time>: a verb's minute
    // is not the test's to know.
    std::vector<AuditEntry> entries() const {
        std::unique_ptr<Database> database = open();
        // A database that does not open gives an empty list, which the size check in
        // EveryChangeIsListedWithWhoAndWhatItChanged turns into a failure before any entry is
        // indexed.
        if (!database) return {};
        std::vector<AuditEntry> found = database->audit_entries(1000, std::nullopt);
        // Matches only a full minute with its zone, so "created=2026-03-25 12:00 UTC" becomes
        // "created=<time>" while a hint's "end=6/30/2099" stays as it is and is still compared.
        static const std::regex time("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} UTC");
        for (AuditEntry &entry : found) {
            entry.before = std::regex_replace(entry.before, time, "<time>");
            entry.after = std::regex_replace(entry.after, time, "<time>");
        }
        return found;
    }
};

// The TEST_P bodies run only through this line, once for each value of databases(); a database
// added there gets every test of this suite.
INSTANTIATE_TEST_SUITE_P(On, AuditList, testing::ValuesIn(databases()), database_name);

// The effective user's name as the system's own tool says it.
std::string system_user() {
    std::string name;
    // Where the user id has no name, id -un fails and id -u supplies the number. Only the first
    // line of the output is read, so the result is one name or one number.
    if (FILE *pipe = popen("id -un 2>/dev/null || id -u", "r")) {
        char line[256];
        if (fgets(line, sizeof line, pipe)) name = line;
        pclose(pipe);
    }
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

const std::string kApp = "Caf\u00e9 Tool";
// Removed once no host may hold its hints, which its old one never reached.
const std::string kGoneApp = "Gone Tool";
// Both are longer than the eight characters that user add asks for (12 and 13), and neither occurs
// in an expected entry, so finding one in the audit list means that it leaked.
const std::string kPassword = "first secret";
const std::string kNewPassword = "second secret";

// The hint add below passes only id, line1, url and end; the entry also shows the empty line2 and
// "start=now". The order of the lines is part of what is compared.
const std::string kSale =
    "id=sale\nline1=Sale\nline2=\nurl=http://shop.example/sale\nstart=now\nend=6/30/2099";
// Differs from kSale in line2 alone, since an update must leave the other values as they were. It
// is the after of the update and the before of the hint end that follows.
const std::string kSaleUpdated =
    "id=sale\nline1=Sale\nline2=Half price\nurl=http://shop.example/sale\nstart=now\nend=6/30/2099";
const std::string kOld = "id=old\nline1=Old\nline2=\nurl=http://shop.example/\nstart=now\nend=1/2/2001";

// A verb's arguments and the text it is fed, then the entry it must leave. An application without
// a value means that the change belongs to none, as with the user verbs. The before and after
// texts are compared once times have become <time>.
struct Expected {
    std::vector<std::string> words;
    std::string input;
    std::string what;
    std::optional<std::string> application;
    std::string before;
    std::string after;
};

// Every changing verb, each with the entry it writes.
const std::vector<Expected> &every_change() {
    static const std::vector<Expected> changes = {
        {{"app", "add", kApp}, "", "app add", kApp, "", "name=" + kApp + "\ncodepage=windows-1252"},
        {{"options", "set", kApp, "url=feeds.example/hints.txt", "cgi=feeds.example/r.cgi", "random=yes"},
         "",
         "options set",
         kApp,
         "cgi=(default)\nrandom=0 (default)\nurl=(default)",
         "cgi=feeds.example/r.cgi\nrandom=1\nurl=feeds.example/hints.txt"},
        {{"options", "set", kApp, "random=no", "gethints=3"},
         "",
         "options set",
         kApp,
         "gethints=7 (default)\nrandom=1",
         "gethints=3\nrandom=0"},
        {{"hint", "add", kApp, "--id", "sale", "--line1", "Sale", "--url", "http://shop.example/sale", "--end",
          "6/30/2099"},
         "",
         "hint add",
         kApp,
         "",
         kSale},
        {{"hint", "update", kApp, "--id", "sale", "--line2", "Half price"},
         "",
         "hint update",
         kApp,
         kSale,
         kSaleUpdated},
        {{"hint", "end", kApp, "--id", "sale"}, "", "hint end", kApp, kSaleUpdated, kSaleUpdated + "\nended=yes"},
        // Its own end date is past everywhere: removable at once.
        {{"hint", "add", kApp, "--id", "old", "--line1", "Old", "--url", "http://shop.example/", "--end", "1/2/2001"},
         "",
         "hint add",
         kApp,
         "",
         kOld},
        {{"hint", "remove", kApp, "--id", "old"}, "", "hint remove", kApp, kOld, ""},
        {{"user", "add", "alice"}, kPassword + "\n", "user add", std::nullopt, "", "name=alice"},
        {{"user", "passwd", "alice"},
         kNewPassword + "\n",
         "user passwd",
         std::nullopt,
         "name=alice\nsessions=0",
         "name=alice\npassword=replaced\nsessions=0"},
        {{"user", "remove", "alice"},
         "",
         "user remove",
         std::nullopt,
         "name=alice\ncreated=<time>\nsessions=0",
         ""},
        {{"app", "add", kGoneApp}, "", "app add", kGoneApp, "", "name=" + kGoneApp + "\ncodepage=windows-1252"},
        {{"hint", "add", kGoneApp, "--id", "old", "--line1", "Old", "--url", "http://shop.example/", "--end",
          "1/2/2001"},
         "",
         "hint add",
         kGoneApp,
         "",
         kOld},
        {{"app", "remove", kGoneApp},
         "",
         "app remove",
         kGoneApp,
         "name=" + kGoneApp + "\ncodepage=windows-1252\noptions=0\nhints=1",
         ""},
    };
    return changes;
}

TEST_P(AuditList, EveryChangeIsListedWithWhoAndWhatItChanged) {
    const int64_t started = static_cast<int64_t>(time(nullptr));
    for (const Expected &change : every_change()) {
        const VerbRun result = run(change.words, change.input);
        // Stops at the first failure, because the changes after it would start from the wrong
        // state and fail for reasons of their own.
        ASSERT_EQ(result.status, 0) << words_of(change.words) << "\n" << result.err;
    }
    // Taken after the last verb: with started it brackets the times of the entries, which the test
    // cannot know exactly.
    const int64_t ended = static_cast<int64_t>(time(nullptr));
    const std::vector<AuditEntry> found = entries();
    ASSERT_EQ(found.size(), every_change().size());
    const std::string who = system_user();
    ASSERT_FALSE(who.empty());
    for (size_t i = 0; i < found.size(); i++) {
        // Turns the newest-first list round to match the script: with 12 entries, i = 0 takes
        // found[11], the oldest, whose seq must be 1.
        const AuditEntry &entry = found[found.size() - 1 - i];
        const Expected &expected = every_change()[i];
        SCOPED_TRACE(words_of(expected.words));
        EXPECT_EQ(entry.seq, static_cast<int64_t>(i + 1));
        EXPECT_GE(entry.at, started);
        EXPECT_LE(entry.at, ended);
        EXPECT_EQ(entry.who, who);
        EXPECT_EQ(entry.what, expected.what);
        EXPECT_EQ(entry.application, expected.application);
        EXPECT_EQ(entry.before, expected.before);
        EXPECT_EQ(entry.after, expected.after);
        // Does not depend on the expected texts: a secret copied into every_change() by mistake
        // would pass the comparisons above but fail here. "$argon2" is how an encoded Argon2
        // password hash begins.
        for (const std::string &secret : {kPassword, kNewPassword, std::string("$argon2")}) {
            EXPECT_EQ(entry.before.find(secret), std::string::npos);
            EXPECT_EQ(entry.after.find(secret), std::string::npos);
        }
    }
}

TEST_P(AuditList, ARefusedChangeWritesNoEntry) {
    ASSERT_EQ(run({"app", "add", kApp}).status, 0);
    ASSERT_EQ(run({"options", "set", kApp, "url=feeds.example/hints.txt", "cgi=feeds.example/r.cgi"}).status, 0);
    ASSERT_EQ(run({"hint", "add", kApp, "--id", "sale", "--line1", "Sale", "--url", "http://shop.example/"}).status,
              0);
    ASSERT_EQ(run({"user", "add", "alice"}, kPassword + "\n").status, 0);
    // Counted after the setup, whose four changes are listed like others; from here on the number
    // must not move.
    const size_t before = entries().size();
    // Each step is meant to fail for one reason only. Adding alice again and changing nobody's
    // password come with an acceptable password, so the name is what refuses them, while bob is a
    // free name whose "short" has 5 characters of the 8 needed.
    const VerbStep refused[] = {
        {{"app", "add", kApp}, "", 1, "", "exists already"},
        {{"app", "remove", "Nobody"}, "", 1, "", "no application"},
        {{"options", "set", kApp, "attempts=0"}, "", 1, "", "attempts is 0"},
        // Judged on the whole feed, after the change was worked out.
        {{"options", "set", kApp, "gethints=45"}, "", 1, "", "--force saves it anyway"},
        {{"hint", "add", kApp, "--id", "sale", "--line1", "Again", "--url", "http://shop.example/"},
         "",
         1,
         "",
         "exists already"},
        {{"hint", "update", kApp, "--id", "sale", "--line1", "trailing "}, "", 1, "", "ends with a blank"},
        {{"hint", "remove", kApp, "--id", "sale"}, "", 1, "", "is not ended"},
        {{"hint", "end", kApp, "--id", "none"}, "", 1, "", "no hint"},
        {{"user", "add", "alice"}, "long enough\n", 1, "", "exists already"},
        {{"user", "add", "bob"}, "short\n", 1, "", "at least 8"},
        {{"user", "passwd", "alice"}, "\n", 1, "", "empty"},
        {{"user", "passwd", "nobody"}, "long enough\n", 1, "", "no user"},
        {{"user", "remove", "nobody"}, "", 1, "", "no user"},
    };
    for (const VerbStep &step : refused) {
        const VerbRun result = run(step.words, step.input);
        EXPECT_EQ(result.status, step.status) << words_of(step.words) << "\n" << result.err;
        EXPECT_NE(result.err.find(step.err), std::string::npos) << words_of(step.words) << "\n" << result.err;
        // Checked after each step rather than once at the end, so that the first step reported is
        // the one that wrote an entry.
        EXPECT_EQ(entries().size(), before) << words_of(step.words);
    }
}

// --force is written into the entry only where it took the change past
// warnings of the feed check, which every later change on that feed has
// too; hint end is never held back by them, so it forces nothing, and
// neither do the warnings on the ended copy it serves.
TEST_P(AuditList, AChangeForcedPastWarningsSaysSo) {
    const struct {
        std::vector<std::string> words;
        std::string what;
    } steps[] = {
        {{"app", "add", kApp}, "app add"},
        {{"options", "set", kApp, "url=feeds.example/hints.txt", "cgi=feeds.example/r.cgi", "--force"},
         "options set"},
        {{"options", "set", kApp, "gethints=45", "--force"}, "options set --force (past 1 warning)"},
        {{"hint", "add", kApp, "--id", "js", "--line1", "Script", "--url", "javascript:alert(1)", "--force"},
         "hint add --force (past 2 warnings)"},
        {{"hint", "update", kApp, "--id", "js", "--line2", "Still", "--force"},
         "hint update --force (past 2 warnings)"},
        {{"hint", "end", kApp, "--id", "js"}, "hint end"},
        // What the check says of js's ended copy holds nothing back.
        {{"options", "set", kApp, "gethints=3", "--force"}, "options set"},
        {{"hint", "add", kApp, "--id", "drafted", "--line1", "Draft", "--url", "javascript:x", "--draft", "--force"},
         "hint add (draft)"},
        {{"publish", kApp, "--force"}, "publish --force (past 1 warning)"},
        {{"hint", "add", kApp, "--id", "fine", "--line1", "Fine", "--url", "shop.example/", "--draft"},
         "hint add (draft)"},
        {{"draft", "discard", kApp}, "draft discard"},
    };
    for (const auto &step : steps) {
        const VerbRun result = run(step.words);
        ASSERT_EQ(result.status, 0) << words_of(step.words) << "\n" << result.err;
        const std::vector<AuditEntry> found = entries();
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front().what, step.what) << words_of(step.words);
    }
    // The verb prints it as written.
    EXPECT_NE(run({"audit", kApp}).out.find("  publish --force (past 1 warning)  \"" + kApp + "\"\n"),
              std::string::npos);
}

TEST_P(AuditList, TheAuditVerbShowsTheNewestChangesFirst) {
    for (const Expected &change : every_change()) ASSERT_EQ(run(change.words, change.input).status, 0);
    const std::string who = system_user();

    const VerbRun newest = run({"audit", "--limit", "2"});
    ASSERT_EQ(newest.status, 0) << newest.err;
    const std::regex header("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} UTC  " + who +
                            "  app remove  \"Gone Tool\"\n"
                            "  - name=Gone Tool\n  - codepage=windows-1252\n  - options=0\n  - hints=1\n"
                            "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} UTC  " + who +
                            "  hint add  \"Gone Tool\"\n  \\+ id=old\n[^$]*$");
    EXPECT_TRUE(std::regex_search(newest.out, header)) << newest.out;

    // The application's own entries, its removal too; an update shows the
    // old value of a key right before the new one.
    const VerbRun of_app = run({"audit", kApp});
    ASSERT_EQ(of_app.status, 0) << of_app.err;
    EXPECT_EQ(of_app.out.find("user "), std::string::npos) << of_app.out;
    EXPECT_NE(of_app.out.find("  hint update  \"Caf\u00e9 Tool\"\n    id=sale\n    line1=Sale\n  - line2=\n"
                              "  + line2=Half price\n    url=http://shop.example/sale\n"),
              std::string::npos)
        << of_app.out;
    EXPECT_NE(of_app.out.find("  - gethints=7 (default)\n  + gethints=3\n"), std::string::npos) << of_app.out;
    const VerbRun of_gone = run({"audit", kGoneApp});
    EXPECT_LT(of_gone.out.find("app remove"), of_gone.out.find("app add")) << of_gone.out;

    const VerbRun all = run({"audit"});
    for (const std::string &secret : {kPassword, kNewPassword, std::string("$argon2")})
        EXPECT_EQ(all.out.find(secret), std::string::npos);
    EXPECT_EQ(run({"audit", "Nobody"}).out, "");

    for (const char *limit : {"0", "x", "", "-1", "10000000"}) EXPECT_EQ(run({"audit", "--limit", limit}).status, 2);
    EXPECT_EQ(run({"audit", kApp, "extra"}).status, 2);
}

}  // namespace
