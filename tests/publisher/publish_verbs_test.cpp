// velmora-publish run as a host developer runs it, on a temporary database:
// an SQLite file, and with VELMORA_TEST_POSTGRES_URL set (with_postgres.sh)
// also an emptied PostgreSQL database.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "verb_runs.h"

namespace {

class PublishVerbs : public VerbRuns {
public:
    // Unlike VerbRuns::run, a step may name its own database.
    VerbRun run(const std::vector<std::string> &words) { return run_together({words}).at(0); }

    // The runs at once, each with its own output.
    std::vector<VerbRun> run_together(const std::vector<std::vector<std::string>> &runs) {
        std::string command;
        for (size_t i = 0; i < runs.size(); i++) {
            const std::string output = shell_word(folder_ + "/" + std::to_string(i));
            command += "(" + shell_word(VELMORA_PUBLISH_PROGRAM);
            for (const std::string &word : runs[i]) command += " " + shell_word(word);
            // A step that names its own database keeps it.
            if (std::find(runs[i].begin(), runs[i].end(), "--db") == runs[i].end())
                command += " --db " + shell_word(database_);
            command += " >" + output + ".out 2>" + output + ".err; echo $? >" + output + ".status) & ";
        }
        std::system((command + "wait").c_str());
        std::vector<VerbRun> results;
        for (size_t i = 0; i < runs.size(); i++) {
            const std::string output = folder_ + "/" + std::to_string(i);
            const std::string status = file_text(output + ".status");
            results.push_back({status.empty() ? -1 : std::stoi(status), file_text(output + ".out"),
                               file_text(output + ".err")});
        }
        return results;
    }
};

INSTANTIATE_TEST_SUITE_P(On, PublishVerbs, testing::ValuesIn(databases()), database_name);

struct Step {
    std::vector<std::string> words;
    int status;
    const char *out;  // a piece of stdout, or ""
    const char *err;  // a piece of stderr, or ""
};

// Each step in turn, on the same database.
void run_steps(PublishVerbs &test, const std::vector<Step> &steps) {
    for (const Step &step : steps) {
        const VerbRun result = test.run(step.words);
        std::string words;
        for (const std::string &word : step.words) words += word + " ";
        EXPECT_EQ(result.status, step.status) << words << "\n" << result.err;
        EXPECT_NE(result.out.find(step.out), std::string::npos) << words << "\n" << result.out;
        EXPECT_NE(result.err.find(step.err), std::string::npos) << words << "\n" << result.err;
    }
}

const std::string kApp = "Caf\u00e9 Tool";

TEST_P(PublishVerbs, ApplicationsAndUsage) {
    run_steps(*this, {
                         {{"app", "list"}, 0, "", ""},
                         {{"app", "add", kApp}, 0, "code page windows-1252", ""},
                         {{"app", "add", kApp}, 1, "", "exists already"},
                         {{"app", "add", "Other", "--codepage", "CP1251"}, 0, "CP1251", ""},
                         {{"app", "add", "Wide", "--codepage", "UTF-8"}, 1, "", "not single-byte"},
                         {{"app", "add", "Odd", "--codepage", "no-such-page"}, 1, "", "unknown"},
                         {{"app", "add", "\u2603"}, 1, "", "cannot be written"},
                         {{"app", "list"}, 0, "Caf\u00e9 Tool\twindows-1252\t0 hints\nOther\tCP1251", ""},
                         {{"app", "remove", "Other"}, 0, "removed application", ""},
                         {{"app", "remove", "Other"}, 1, "", "no application"},
                         {{"app", "add"}, 2, "", "usage:"},
                         {{"app", "rename", kApp}, 2, "", "no verb"},
                         {{"hint", "add", kApp, "--id", "x"}, 2, "", "needs --line1"},
                         {{"app", "list", "--db", "postgresql://me:s3cret@/db?host=/nonexistent"},
                          1,
                          "",
                          "cannot open postgresql://me:***@/db?host=/nonexistent"},
                     });
}

// Hosts send only the name's bytes in its code page: "caf\u00e9" in
// windows-1252 and "caf\u0439" in windows-1251 are both "caf\xe9".
TEST_P(PublishVerbs, ANameSentAsAnotherApplicationsBytesIsRefused) {
    run_steps(*this, {
                         {{"app", "add", "caf\u00e9"}, 0, "", ""},
                         {{"app", "add", "caf\u0439", "--codepage", "windows-1251"},
                          1,
                          "",
                          "same bytes in code page windows-1251 as \"caf\u00e9\" in windows-1252"},
                         {{"app", "add", "Caf\u00e9"}, 0, "", ""},
                         {{"app", "add", "Tool", "--codepage", "windows-1251"}, 0, "", ""},
                         {{"app", "add", "Tool"}, 1, "", "exists already"},
                         {{"app", "add", "Tool\u00e9"}, 0, "", ""},
                         {{"app", "list"}, 0, "Caf\u00e9\twindows-1252\t0 hints\nTool\twindows-1251", ""},
                     });
    // Judged in the add's own transaction: of two at once, one is added.
    const std::vector<VerbRun> adds = run_together({{"app", "add", "na\u00efve"},
                                                    {"app", "add", "na\u043fve", "--codepage", "windows-1251"}});
    EXPECT_EQ((adds[0].status == 0) + (adds[1].status == 0), 1) << adds[0].err << adds[1].err;
    for (const VerbRun &add : adds)
        if (add.status != 0) EXPECT_NE(add.err.find("same bytes"), std::string::npos) << add.err;
}

// A database from before the rule keeps its names sent alike, each still
// changed by the verbs, and app list says which one hosts never get.
TEST_P(PublishVerbs, NamesSentAlikeFromBeforeKeepWorking) {
    ASSERT_EQ(run({"app", "add", "caf\u00e9"}).status, 0);
    open()->add_application({"caf\u0439", "windows-1251", 0, 0});
    run_steps(*this, {
                         {{"hint", "add", "caf\u0439", "--id", "h", "--line1", "\u0416", "--url", "http://a.example/"},
                          0,
                          "",
                          ""},
                         {{"feed", "show", "caf\u0439"}, 0, "line1:\xc6\n", ""},
                         {{"app", "list"},
                          0,
                          "caf\u00e9\twindows-1252\t0 hints\ncaf\u0439\twindows-1251\t1 hints\n",
                          "warning: application \"caf\u0439\" (windows-1251) is never served: its name is sent as the "
                          "same bytes as \"caf\u00e9\" (windows-1252)"},
                     });
}

TEST_P(PublishVerbs, OptionsAreJudgedAsTheLibraryJudgesThem) {
    run_steps(*this,
              {
                  {{"app", "add", kApp}, 0, "", ""},
                  {{"options", "set", kApp, "update=60"}, 1, "", "url must be set"},
                  {{"options", "set", kApp, "colour=red"}, 2, "", "not key=value"},
                  {{"options", "set", kApp, "url=feeds.example/hints.txt", "attempts=0"}, 1, "", "attempts is 0"},
                  {{"options", "set", kApp, "url=feeds.example/hints.txt", "update=70000"}, 1, "", "0 to 65535"},
                  {{"options", "set", kApp, "url=feeds.example/hints.txt"}, 1, "", "gives no cgi"},
                  {{"options", "set", kApp, "url=feeds.example/hints.txt", "cgi=feeds.example/r.cgi"},
                   0,
                   "gethints=7  (default)",
                   ""},
                  {{"options", "set", kApp, "gethints=45"}, 1, "", "more than 30"},
                  {{"options", "set", kApp, "gethints=45", "--force"}, 0, "gethints=45\n", "more than 30"},
                  {{"options", "set", kApp, "gethints=3", "random=yes"}, 0, "random=1\n", ""},
                  {{"feed", "show", kApp}, 0, "options\nupdate:300\ngethints:3\nurl:feeds.example/hints.txt\n", ""},
              });
}

TEST_P(PublishVerbs, HintsFromAddToRemove) {
    const std::string traps = "Sale: end hint, options, url:x and  blanks";
    run_steps(
        *this,
        {
            {{"app", "add", kApp}, 0, "", ""},
            {{"options", "set", kApp, "url=feeds.example/hints.txt", "cgi=feeds.example/r.cgi", "gethints=2"},
             0,
             "",
             ""},
            {{"hint", "add", kApp, "--id", "sale", "--line1", traps, "--line2", "Caf\u00e9 \u20ac5", "--url",
              "http://shop.example/sale", "--end", "6/30/2099"},
             0,
             "added hint",
             ""},
            {{"hint", "add", kApp, "--id", "sale", "--line1", "again", "--url", "http://shop.example/"},
             1,
             "",
             "exists already"},
            {{"hint", "add", kApp, "--id", "Sale", "--line1", "case", "--url", "http://shop.example/"},
             1,
             "",
             "only in letter case"},
            {{"hint", "add", kApp, "--id", "x", "--line1", "trailing ", "--url", "http://shop.example/"},
             1,
             "",
             "ends with a blank"},
            {{"hint", "add", kApp, "--id", "x", "--line1", "x", "--url", "http://shop.example/", "--end", "2/30/2200"},
             1,
             "",
             "not a date"},
            {{"hint", "add", kApp, "--id", "mail", "--line1", "x", "--url", "mailto:a@b.example"},
             1,
             "",
             "not a web address"},
            {{"hint", "update", kApp, "--id", "sale", "--line2", "Half price"}, 0, "updated hint", ""},
            {{"hint", "update", kApp, "--id", "none", "--line2", "x"}, 1, "", "no hint \"none\""},
            {{"feed", "show", kApp},
             0,
             "hint\nid:sale\nline1:Sale: end hint, options, url:x and  blanks\nline2:Half price\n"
             "url:http://shop.example/sale\nend:6/30/2099\nend hint\n",
             ""},
            {{"hint", "list", kApp}, 0, "sale\tserved\tnow\t6/30/2099\t", ""},
            {{"hint", "remove", kApp, "--id", "sale"}, 1, "", "is not ended"},
            {{"hint", "end", kApp, "--id", "sale"}, 0, "the feed serves it as ended, with the end date", ""},
            {{"hint", "end", kApp, "--id", "sale"}, 1, "", "was ended"},
            {{"hint", "update", kApp, "--id", "sale", "--line2", "x"}, 1, "", "is ended"},
            {{"hint", "list", kApp}, 0, "sale\tended, served until", ""},
            {{"hint", "remove", kApp, "--id", "sale"}, 1, "", "may still hold it until"},
            {{"feed", "show", kApp}, 0, "id:sale\n", ""},
        });
}

// What hosts may hold holds back what the database forgets, and nothing
// the publisher serves to take a hint off hosts holds back a change.
TEST_P(PublishVerbs, WhatHostsMayHoldIsKeptUntilNoHostCanHoldIt) {
    const std::string listed = kApp + "\twindows-1252\t2 hints";
    run_steps(
        *this,
        {
            {{"app", "add", kApp}, 0, "", ""},
            {{"options", "set", kApp, "url=feeds.example/hints.txt", "cgi=feeds.example/r.cgi"}, 0, "", ""},
            {{"hint", "add", kApp, "--id", "always", "--line1", "Always", "--url", "http://shop.example/"}, 0, "", ""},
            {{"hint", "add", kApp, "--id", "later", "--line1", "Later", "--url", "http://shop.example/", "--start",
              "1/1/2099"},
             0,
             "",
             ""},
            {{"app", "remove", kApp}, 1, "", "hosts may still hold its hints \"always\" for ever (it never ends)"},
            {{"app", "list"}, 0, listed.c_str(), ""},
            // Its ended copy starts in 2099 and ends within days: the feed
            // check says it never shows, which holds nothing back.
            {{"hint", "end", kApp, "--id", "later"}, 0, "the feed serves it as ended", ""},
            {{"feed", "show", kApp}, 0, "id:later\nline1:Later\nurl:http://shop.example/\nstart:1/1/2099\n",
             "(of the ended copy that takes the hint off hosts)"},
            {{"hint", "add", kApp, "--id", "next", "--line1", "Next", "--url", "http://shop.example/"}, 0, "added", ""},
            {{"hint", "remove", kApp, "--id", "later"}, 1, "", "\"later\" is being taken off hosts since"},
            {{"app", "remove", kApp}, 1, "", "\"later\" until "},
            // An end sooner than hosts that fetch every 7 days hear of.
            {{"hint", "update", kApp, "--id", "always", "--end", "1/1/2001", "--force"},
             1,
             "",
             "comes before every host hears of it"},
            {{"hint", "update", kApp, "--id", "always", "--end", "12/31/2098"}, 0, "updated", ""},
        });
}

// Dates are the library's: one that is no real date is taken as the
// library reads it, and said.
TEST_P(PublishVerbs, ADateThatIsNoRealDateIsTakenWithAWarning) {
    run_steps(*this,
              {
                  {{"app", "add", kApp}, 0, "", ""},
                  {{"hint", "add", kApp, "--id", "leap", "--line1", "Leap", "--url", "http://shop.example/", "--end",
                    "2/30/2099"},
                   0,
                   "added hint",
                   "warning: end 2/30/2099 is no real date: the library reads it as 3/2/2099"},
                  {{"hint", "update", kApp, "--id", "leap", "--start", "4/31/2098", "--draft"},
                   0,
                   "",
                   "warning: start 4/31/2098 is no real date: the library reads it as 5/1/2098"},
                  {{"hint", "list", kApp}, 0, "leap\tserved\tnow\t2/30/2099\t", ""},
                  {{"feed", "show", kApp}, 0, "end:2/30/2099\n", ""},
              });
}

// The feed is served in the application's code page, byte for byte.
TEST_P(PublishVerbs, TheFeedIsWrittenInTheCodePage) {
    run_steps(
        *this,
        {
            {{"app", "add", "Shop", "--codepage", "CP1251"}, 0, "", ""},
            {{"hint", "add", "Shop", "--id", "h", "--line1", "\u0416", "--url", "http://shop.example/"}, 0, "", ""},
            {{"hint", "add", "Shop", "--id", "e", "--line1", "\u00e9", "--url", "http://shop.example/"},
             1,
             "",
             "cannot be written in code page CP1251"},
            {{"feed", "show", "Shop"}, 0, "hint\nid:h\nline1:\xc6\nurl:http://shop.example/\nend hint\n", ""},
        });
}

// Each change is judged on the state it replaces, also with others at once:
// of ids that differ only in letter case exactly one is added.
TEST_P(PublishVerbs, ConcurrentChangesAreJudgedOneAfterAnother) {
    ASSERT_EQ(run({"app", "add", kApp}).status, 0);
    std::vector<std::vector<std::string>> adds;
    for (const char *id : {"ab", "aB", "Ab", "AB", "ab", "aB"})
        adds.push_back({"hint", "add", kApp, "--id", id, "--line1", id, "--url", "http://shop.example/"});
    int added = 0;
    for (const VerbRun &result : run_together(adds)) {
        added += result.status == 0;
        if (result.status != 0)
            EXPECT_TRUE(result.err.find("only in letter case") != std::string::npos ||
                        result.err.find("exists already") != std::string::npos)
                << result.err;
    }
    EXPECT_EQ(added, 1);
    EXPECT_NE(run({"app", "list"}).out.find("\t1 hints\n"), std::string::npos);
}

}  // namespace
