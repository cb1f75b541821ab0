// Drafts: edited apart from the served feed, published in one step once the
// library would read them as meant, each publication kept to restore; and
// the snapshot text they are kept in.
#include "publishing/feed_snapshot.h"
#include "verb_runs.h"

namespace {

class Drafts : public VerbRuns {
protected:
    void SetUp() override {
        VerbRuns::SetUp();
        ASSERT_EQ(run({"app", "add", "Tool"}).status, 0);
        ASSERT_EQ(run({"hint", "add", "Tool", "--id", "old", "--line1", "Old sale", "--url", "shop.example/old"}).status,
                  0);
    }
    void play(const std::vector<VerbStep> &steps) {
        for (const VerbStep &step : steps) {
            const VerbRun result = run(step.words, step.input);
            const std::string words = words_of(step.words);
            EXPECT_EQ(result.status, step.status) << words << "\n" << result.out << result.err;
            EXPECT_NE(result.out.find(step.out), std::string::npos) << words << "\n" << result.out;
            EXPECT_NE(result.err.find(step.err), std::string::npos) << words << "\n" << result.err;
        }
    }
};

INSTANTIATE_TEST_SUITE_P(On, Drafts, testing::ValuesIn(databases()), database_name);

TEST_P(Drafts, AreServedOnlyOncePublishedAndReadAsMeant) {
    play({
        {{"diff", "Tool"}, "", 0, "has no draft", ""},
        {{"publish", "Tool"}, "", 1, "", "has no draft"},
        // A draft holds any date text; the served feed is untouched.
        {{"hint", "add", "Tool", "--id", "new", "--line1", "New sale", "--url", "shop.example/new", "--end",
          "13/45/2030", "--draft"},
         "", 0, "added hint \"new\" to the draft of \"Tool\"", ""},
        {{"feed", "show", "Tool"}, "", 0, "id:old", ""},
        {{"hint", "list", "Tool", "--draft"}, "", 0, "new\t", ""},
        {{"diff", "Tool"}, "", 0, "hint new: added (\"New sale\", shop.example/new, now to 13/45/2030)", ""},
        {{"publish", "Tool"}, "", 1, "", "the library would misread this draft: hint \"new\": end"},
        {{"hint", "update", "Tool", "--id", "new", "--end", "6/30/2099", "--draft"}, "", 0, "updated", ""},
        {{"options", "set", "Tool", "url=shop.example/feed", "cgi=shop.example/report", "gethints=2", "--draft"}, "", 0, "the draft has them",
         ""},
        {{"diff", "Tool"}, "", 0, "option gethints: (default) -> \"2\"", ""},
        // Version 1 is the hint added without a draft in SetUp.
        {{"publish", "Tool"}, "", 0, "published the draft of \"Tool\" as version 2", ""},
        {{"diff", "Tool"}, "", 0, "has no draft", ""},
        {{"hint", "list", "Tool"}, "", 0, "new\tserved\tnow\t6/30/2099", ""},
        {{"audit", "Tool"}, "", 0, "publish", ""},
    });
    std::string feed = run({"feed", "show", "Tool"}).out;
    EXPECT_NE(feed.find("id:new"), std::string::npos) << feed;
    EXPECT_NE(feed.find("gethints:2"), std::string::npos) << feed;
}

TEST_P(Drafts, AHintLeftOutIsServedAsEndedWhileHostsMayHoldIt) {
    play({
        {{"hint", "remove", "Tool", "--id", "old", "--draft"}, "", 0, "removed hint \"old\" from the draft", ""},
        {{"diff", "Tool"}, "", 0, "hint old: left out; served as ended while hosts may hold it", ""},
        {{"publish", "Tool"}, "", 0, "hint \"old\" was left out: it is served as ended", ""},
        {{"hint", "list", "Tool"}, "", 0, "old\tended, served until", ""},
    });
}

TEST_P(Drafts, RefuseToPublishOverAChangeMadeMeanwhile) {
    play({
        {{"hint", "add", "Tool", "--id", "a", "--line1", "A", "--url", "shop.example/a", "--draft"}, "", 0, "", ""},
        {{"hint", "add", "Tool", "--id", "b", "--line1", "B", "--url", "shop.example/b"}, "", 0, "", ""},
        {{"publish", "Tool"}, "", 1, "", "changed after this draft was begun"},
        {{"draft", "discard", "Tool"}, "", 0, "discarded the draft", ""},
        {{"draft", "discard", "Tool"}, "", 1, "", "has no draft"},
        {{"hint", "list", "Tool", "--draft"}, "", 0, "b\t", ""},
    });
}

TEST_P(Drafts, RestoreAPublishedVersionIntoTheDraft) {
    play({
        {{"app", "add", "Fresh"}, "", 0, "", ""},
        {{"restore", "Fresh"}, "", 0, "has no version yet", ""},
        // Version 1 is the hint added without a draft in SetUp.
        {{"restore", "Tool"}, "", 0, "1\t", ""},
        {{"hint", "update", "Tool", "--id", "old", "--line1", "First", "--draft"}, "", 0, "", ""},
        {{"publish", "Tool"}, "", 0, "as version 2", ""},
        {{"hint", "update", "Tool", "--id", "old", "--line1", "Second", "--draft"}, "", 0, "", ""},
        {{"publish", "Tool"}, "", 0, "as version 3", ""},
        {{"restore", "Tool"}, "", 0, "3\t", ""},
        {{"restore", "Tool", "--version", "4"}, "", 1, "", "has no version 4"},
        {{"restore", "Tool", "--version", "2"}, "", 0, "the draft of \"Tool\" is now version 2", ""},
        {{"diff", "Tool"}, "", 0, "hint old line1: \"Second\" -> \"First\"", ""},
        {{"publish", "Tool"}, "", 0, "as version 4", ""},
        {{"hint", "list", "Tool"}, "", 0, "\tFirst\t", ""},
    });
}

// A change made without a draft is served at once, and kept as a version
// too: the newest version is always what is served, so that a restore
// undoes nothing it does not show.
TEST_P(Drafts, EveryChangeToTheServedFeedIsKeptAsAVersion) {
    play({
        {{"hint", "add", "Tool", "--id", "b", "--line1", "B", "--url", "shop.example/b"}, "", 0, "", ""},
        {{"options", "set", "Tool", "url=shop.example/feed", "cgi=shop.example/report", "gethints=2"}, "", 0, "", ""},
        {{"hint", "end", "Tool", "--id", "old"}, "", 0, "", ""},
        {{"hint", "update", "Tool", "--id", "b", "--line2", "Two", "--draft"}, "", 0, "", ""},
        {{"draft", "discard", "Tool"}, "", 0, "", ""},
        {{"restore", "Tool"}, "", 0, "4\t", ""},
        {{"restore", "Tool", "--version", "5"}, "", 1, "", "has no version 5"},
        {{"restore", "Tool", "--version", "4"}, "", 0, "is now version 4", ""},
        {{"diff", "Tool"}, "", 0, "the draft is the same as the served feed", ""},
        {{"restore", "Tool", "--version", "2"}, "", 0, "is now version 2", ""},
        {{"diff", "Tool"}, "", 0, "option gethints: \"2\" -> (default)", ""},
    });
}

// An end once served stands: a restore brings back the version's hints,
// but none taken off hosts since, and an end made in a draft is served from
// its publication on.
TEST_P(Drafts, ARestoreBringsBackNoHintTakenOffHosts) {
    play({
        {{"hint", "add", "Tool", "--id", "kept", "--line1", "Kept", "--url", "shop.example/kept"}, "", 0, "", ""},
        {{"hint", "end", "Tool", "--id", "old"}, "", 0, "", ""},
        {{"restore", "Tool", "--version", "1"}, "", 0, "hint \"old\" stays ended", ""},
        {{"hint", "list", "Tool", "--draft"}, "", 0, "old\tended, served until", ""},
        {{"diff", "Tool"}, "", 0, "hint kept: left out; served as ended while hosts may hold it", ""},
        {{"draft", "discard", "Tool"}, "", 0, "", ""},
        {{"hint", "end", "Tool", "--id", "kept", "--draft"}, "", 0, "publishing serves it as ended", ""},
        {{"hint", "list", "Tool"}, "", 0, "kept\tserved\t", ""},
        {{"hint", "list", "Tool", "--draft"}, "", 0, "kept\tended, served until", ""},
        {{"publish", "Tool"}, "", 0, "", ""},
        {{"hint", "remove", "Tool", "--id", "kept"}, "", 1, "", "is being taken off hosts since"},
    });
}

TEST(FeedSnapshot, KeepsEveryTextAndRefusesADamagedOne) {
    FeedSnapshot snapshot;
    snapshot.options = {{"url", "a=b\\c"}, {"referrer", ""}};
    StoredHint hint;
    hint.id = "id=1";
    hint.line1 = std::string("tab\there, newline\nthere, \\x41 and \x01", 36);
    hint.line2 = "U+009B \xc2\x9b and U+00A0 \xc2\xa0";  // a control of UTF-8's own, and a character
    hint.url = "http://x.example/?a=1&b=2";
    hint.start = "3/1/2030";
    hint.end = "13/45/2030";  // a draft holds any date text
    hint.ended = true;
    snapshot.hints = {hint, StoredHint{}};
    const std::string text = snapshot_text(snapshot);
    const std::optional<FeedSnapshot> back = read_snapshot(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->options, snapshot.options);
    ASSERT_EQ(back->hints.size(), 2u);
    EXPECT_EQ(snapshot_text(*back), text);
    EXPECT_EQ(back->hints[0].line1, hint.line1);
    EXPECT_EQ(back->hints[0].line2, hint.line2);
    EXPECT_NE(text.find("line2=U+009B \\xc2\\x9b and U+00A0 \xc2\xa0\n"), std::string::npos) << text;
    EXPECT_TRUE(back->hints[0].ended);
    EXPECT_FALSE(back->hints[1].ended);
    // A text kept before an end was stamped by its version: ended at a time.
    const std::optional<FeedSnapshot> older = read_snapshot("options\nhint\nid=x\nended_at=1900000000\n");
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->hints[0].ended);
    for (const char *damaged : {"", "hint\nid=x\n", "options\nurl\n", "options\nurl=a", "options\nurl=\\x4\n",
                                "options\nurl=\\q\n", "options\nurl=a\nurl=b\n", "options\nhint\nsize=1\n",
                                "options\nhint\nended_at=soon\n", "options\nhint\nended=0\n", "options\noptions\n"})
        EXPECT_FALSE(read_snapshot(damaged)) << damaged;
}

}  // namespace
