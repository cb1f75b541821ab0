/*
 * Passes byte strings to feed_scan through temporary files and compares the actions it triggers,
 * in order, and the text it echoes with expected lists. The callbacks append to a Trace, and check
 * runs whole tables of cases, also against feed_reference_scan where that is built. The fixture
 * puts counting functions around the platform's buffer calls, so a scan that keeps a buffer fails
 * its test in TearDown. The first tests pin down the grammar on short inputs; the later ones
 * repeat it across read and buffer edges, at the token limit and with failing reads or
 * allocations.
 */
#include "feed/feed_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "file_contents.h"
#include "test_platform.h"

#if VELMORA_FEED_REFERENCE
#include "feed_reference.h"
#endif

using namespace std::string_literals;

namespace {

// What a scan did: one entry per action, values as "keyword=text", with the
// hint block's url told apart from the options block's.
struct Trace {
    std::vector<std::string> actions;
    std::string echo;
};

std::string label(FeedKeyword keyword) {
    return keyword == FeedKeyword::HintUrl ? "hint.url" : feed_keyword_name(keyword);
}

// The lambdas capture nothing, as they must to become plain function pointers; they reach the
// Trace through the context pointer that feed_scan hands back. Actions not assigned here keep
// their value from the empty initialiser.
FeedActions recording_actions() {
    FeedActions actions = {};
    actions.clear_staged_options = [](void *trace) { static_cast<Trace *>(trace)->actions.push_back("options"); };
    actions.apply_staged_options = [](void *trace) { static_cast<Trace *>(trace)->actions.push_back("apply"); };
    actions.clear_staged_hint = [](void *trace) { static_cast<Trace *>(trace)->actions.push_back("hint"); };
    actions.commit_staged_hint = [](void *trace) { static_cast<Trace *>(trace)->actions.push_back("commit"); };
    actions.store_feed_value = [](void *trace, FeedKeyword keyword, const char *text, size_t length) {
        // The text must be terminated where its length says.
        EXPECT_EQ('\0', text[length]);
        // Built from the length and not from the terminator, so that a zero byte inside a value is
        // kept and compared.
        static_cast<Trace *>(trace)->actions.push_back(label(keyword) + "=" + std::string(text, length));
    };
    return actions;
}

using ScanFunction = void (*)(FILE *, const FeedActions &, void *, FILE *);

// A binary temporary file holding bytes, rewound; tmpfile() on every system.
FILE *file_with(const std::string &bytes) {
    FILE *file = tmpfile();
    if (!file) return nullptr;
    // A short write counts as failure. The file is closed here because the caller then gets only
    // null; otherwise the caller has to close it.
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        fclose(file);
        return nullptr;
    }
    rewind(file);
    return file;
}

Trace scan_with(ScanFunction scan, FILE *input) {
    Trace trace;
    FILE *echo = tmpfile();
    // ASSERT_NE cannot be used in a function that returns a value, so a missing echo file is
    // recorded as a failure and the scan goes on without one.
    EXPECT_NE(nullptr, echo);
    const FeedActions actions = recording_actions();
    scan(input, actions, &trace, echo);
    if (echo) {
        trace.echo = contents(echo);
        fclose(echo);
    }
    return trace;
}

Trace scan_text(ScanFunction scan, const std::string &bytes) {
    FILE *input = file_with(bytes);
    EXPECT_NE(nullptr, input);
    // The failure is already recorded above; the empty trace only keeps the scanner from being
    // called with a null file.
    if (!input) return {};
    Trace trace = scan_with(scan, input);
    fclose(input);
    return trace;
}

Trace scan(const std::string &bytes) { return scan_text(feed_scan, bytes); }

struct Case {
    const char *name;
    std::string input;
    std::vector<std::string> actions;
    std::string echo;
};

// The test platform underneath, with the scanner's buffers counted so that a
// case can tell that each one was given back, and how many bytes they held
// at most at one time.
std::map<void *, size_t> live_buffers;
// These counters are globals because the platform's functions are plain pointers without a
// context. SetUp resets them, as they outlive a single test.
size_t held_bytes = 0;
size_t peak_bytes = 0;
// The table the counting functions pass their calls on to. It must be set before they are
// installed.
const Platform *fault_table = nullptr;

// A failed allocation is passed on but not counted, so a test that provokes one still ends with no
// live buffers. The peak is raised after the new size is added: a buffer of 100 bytes taken while
// another 100 are held gives a peak of 200.
void *counted_allocate(size_t bytes) {
    void *buffer = fault_table->allocate_buffer(bytes);
    if (buffer) {
        live_buffers[buffer] = bytes;
        held_bytes += bytes;
        peak_bytes = std::max(peak_bytes, held_bytes);
    }
    return buffer;
}

// The entry goes before the memory does, so that an address handed out again starts with a fresh
// size. A pointer that is not in the map, null included, is passed on without touching the
// counters.
void counted_release(void *buffer) {
    const auto live = live_buffers.find(buffer);
    if (live != live_buffers.end()) {
        held_bytes -= live->second;
        live_buffers.erase(live);
    }
    fault_table->release_buffer(buffer);
}

class FeedScannerTest : public ::testing::Test {
protected:
    // The order matters. The table installed by TestPlatform is copied first, and only then is the
    // changed copy installed. Copied afterwards, fault_table would hold counted_allocate itself,
    // which would then call itself without end. Since the counting functions still go through the
    // table of TestPlatform, its call counts and planned failures keep working.
    void SetUp() override {
        platform_ = &TestPlatform::install();
        fault_table_ = platform();
        fault_table = &fault_table_;
        counted_ = fault_table_;
        counted_.allocate_buffer = counted_allocate;
        counted_.release_buffer = counted_release;
        platform_install(&counted_);
        live_buffers.clear();
        held_bytes = peak_bytes = 0;
    }
    void TearDown() override {
        EXPECT_TRUE(live_buffers.empty()) << "a buffer was not given back";
        TestPlatform::uninstall();
    }

    // Each case against its expected trace, then the flex reading against
    // the same expectations where it is built.
    void check(const std::vector<Case> &cases) {
        // EXPECT and not ASSERT, so that one wrong case does not hide the ones after it;
        // SCOPED_TRACE puts the name of the case into each failure message.
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const Trace trace = scan(c.input);
            EXPECT_EQ(c.actions, trace.actions);
            EXPECT_EQ(c.echo, trace.echo);
#if VELMORA_FEED_REFERENCE
            const Trace reference = scan_text(feed_reference_scan, c.input);
            EXPECT_EQ(c.actions, reference.actions) << "flex reading";
            EXPECT_EQ(c.echo, reference.echo) << "flex reading";
#endif
        }
    }

    TestPlatform *platform_ = nullptr;
    Platform fault_table_ = {};
    Platform counted_ = {};
};

TEST_F(FeedScannerTest, OutsideBlocks) {
    check({
        {"empty file", "", {}, ""},
        {"newlines are echoed, other text skipped", "HTTP/1.0 200 OK\nServer: x\n\n", {}, "\n\n\n"},
        {"zero and high bytes are plain text", "a\0b\x80\xff\n"s, {}, "\n"},
        {"options opens", "options", {"options"}, ""},
        {"OPTIONS opens", "OPTIONS\n", {"options"}, ""},
        {"hint opens", "hint", {"hint"}, ""},
        {"HINT opens", "HINT", {"hint"}, ""},
        {"mixed case is plain text", "Hint hINT Options OPTIONs\n", {}, "\n"},
        {"a block word inside a longer word", "hinting url:x\nend hint\n", {"hint", "hint.url=x\n", "commit"}, "\n"},
        {"Allow header opens an options block", "Allow: GET, OPTIONS\nurl: x\nend options\n",
         {"options", "url= x\n", "apply"}, "\n"},
        {"an end marker outside opens a block", "END HINT\n", {"hint"}, ""},
        {"end options outside opens options", "end options\n", {"options"}, ""},
        {"a partial word is skipped", "hin\nopt\nOPTION\n", {}, "\n\n\n"},
        {"a word cut by the end of the file", "optio", {}, ""},
        {"star slash is skipped", "*/\n", {}, "\n"},
        {"star slash slash: the second slash is alone", "*//hint\n", {"hint"}, ""},
        {"a lone slash", "/hint\n", {"hint"}, ""},
        {"star star slash", "**/\n", {}, "\n"},
        {"a slash at the end", "/", {}, ""},
    });
}

TEST_F(FeedScannerTest, Comments) {
    // A comment takes its newline with it, so of the two newlines in "//x\n\n" only the second is
    // echoed. Inside a block slashes have no meaning, and a keyword right behind them still
    // matches.
    check({
        {"a comment hides a block word", "// hint\n", {}, ""},
        {"the comment's newline is consumed", "//x\n\n", {}, "\n"},
        {"three slashes", "///hint\nhint", {"hint"}, ""},
        {"a comment until the end of the file", "// options", {}, ""},
        {"slashes inside a comment", "// a // b\nhint", {"hint"}, ""},
        {"a comment inside a block is plain text", "hint\n//id:x\nend hint",
         {"hint", "id=x\n", "commit"}, ""},
    });
}

TEST_F(FeedScannerTest, OptionsBlock) {
    // The match that starts first wins, so "update:1" gives no date and "backupurl:x" no url,
    // though both contain the shorter keyword. Once the longer word fails, as in "updat date:x",
    // the shorter one counts. End markers may join an upper-case and a lower-case word and need no
    // blank between them, but neither word may mix cases and no newline may stand between the two.
    check({
        {"every option keyword",
         "options\nupdate:300\ngethints:7\ncgi:c\nurl:u\nbackupurl:b\nattempts:3\ndate:1/2/3\n"
         "usedefaults:1\nrandom:yes\nreferrer:r\nend options\n",
         {"options", "update=300\n", "gethints=7\n", "cgi=c\n", "url=u\n", "backupurl=b\n", "attempts=3\n",
          "date=1/2/3\n", "usedefaults=1\n", "random=yes\n", "referrer=r\n", "apply"},
         "\n"},
        {"blanks before the colon", "options url \t :x\n", {"options", "url=x\n"}, ""},
        {"a newline before the colon", "options url\n:x\n", {"options"}, ""},
        {"upper-case keywords are plain text", "options URL:x\nUrl:y\n", {"options"}, ""},
        {"hint keywords are plain text here", "options id:x\nline1:y\nstart:z\n", {"options"}, ""},
        {"the hint end marker does not close", "options end hint\nurl:x\n", {"options", "url=x\n"}, ""},
        {"hint inside options is plain text", "options hint\nurl:x\n", {"options", "url=x\n"}, ""},
        {"a keyword inside a word", "options myurl:x\n", {"options", "url=x\n"}, ""},
        {"backupurl is longer than url", "options backupurl:x\n", {"options", "backupurl=x\n"}, ""},
        {"date inside update", "options updat date:x\n", {"options", "date=x\n"}, ""},
        {"update wins over the date inside it", "options update:1\n", {"options", "update=1\n"}, ""},
        {"end markers", "options END OPTIONS\noptions endoptions options end\t \tOPTIONS options ENDoptions\n",
         {"options", "apply", "options", "apply", "options", "apply", "options", "apply"}, "\n\n"},
        {"mixed-case end markers do not close",
         "options End options\nend Options\nEND\noptions\nurl:x\n", {"options", "url=x\n"}, ""},
        {"text after the end marker is outside again", "options end options hint", {"options", "apply", "hint"}, ""},
        {"newlines inside a block are skipped", "options\n\n\nend options\n\n", {"options", "apply"}, "\n\n"},
    });
}

TEST_F(FeedScannerTest, HintBlock) {
    // Only this block's own keywords are known here, which is why "backupurl:x" is read as plain
    // text followed by url, and "weekend:" as plain text followed by end. The word end can begin
    // both a keyword and the end marker: blanks and a colon make it a keyword, blanks and hint
    // close the block, and a newline spoils both.
    check({
        {"every hint keyword",
         "hint\nid:a\nline1:b\nline2:c\nurl:d\nstart:now\nend:6/30/2002\nend hint\n",
         {"hint", "id=a\n", "line1=b\n", "line2=c\n", "hint.url=d\n", "start=now\n", "end=6/30/2002\n", "commit"},
         "\n"},
        {"end keyword with blanks", "hint end   :x\n", {"hint", "end=x\n"}, ""},
        {"end marker variants", "hint end hint HINT ENDHINT hint END\thint hint end HINT",
         {"hint", "commit", "hint", "commit", "hint", "commit", "hint", "commit"}, ""},
        {"endhint colon is the marker; the colon is outside", "hint endhint:x\n", {"hint", "commit"}, "\n"},
        {"end colon hint is a value", "hint end :hint\n", {"hint", "end=hint\n"}, ""},
        {"End hint does not close", "hint End hint\nend Hint\nid:x\n", {"hint", "id=x\n"}, ""},
        {"end and a newline before hint", "hint end\nhint id:x\n", {"hint", "id=x\n"}, ""},
        {"the options end marker does not close", "hint end options id:x\n", {"hint", "id=x\n"}, ""},
        {"weekend sets the end date", "hint weekend: x\n", {"hint", "end= x\n"}, ""},
        {"backupurl sets the hint's url", "hint backupurl:x\n", {"hint", "hint.url=x\n"}, ""},
        {"a keyword after slashes", "hint //id:x\n", {"hint", "id=x\n"}, ""},
        {"id with blanks before its colon", "hint id \t:x\n", {"hint", "id=x\n"}, ""},
        {"id, newline, colon is not a keyword", "hint id\n:x\n", {"hint"}, ""},
        {"ID is plain text", "hint ID:x\n", {"hint"}, ""},
        {"line1 and line2 apart", "hint line2:b\nline1:a\nline3:c\n", {"hint", "line2=b\n", "line1=a\n"}, ""},
        {"a line3 holding a keyword", "hint line3: url:x\n", {"hint", "hint.url=x\n"}, ""},
        {"option keywords are plain text here", "hint update:5\ndate:1\ncgi:x\n", {"hint"}, ""},
        {"options inside a hint is plain text", "hint options url:x\n", {"hint", "hint.url=x\n"}, ""},
        {"a partial end marker at the end of the file", "hint end hin", {"hint"}, ""},
        {"a keyword without colon at the end of the file", "hint id  ", {"hint"}, ""},
    });
}

TEST_F(FeedScannerTest, ValueLines) {
    // A value is everything after the colon up to and including the newline, so keywords and end
    // markers inside it do not count. Without its newline a value is not stored; its text goes to
    // the echo instead, and a block left open at the end of the input gets neither commit nor
    // apply.
    check({
        {"a value runs to the end of its line", "hint id: a line1: b\n", {"hint", "id= a line1: b\n"}, ""},
        {"an empty value", "hint id:\nline1:\n", {"hint", "id=\n", "line1=\n"}, ""},
        {"the end marker inside a value", "hint id:end hint\nid:x\n", {"hint", "id=end hint\n", "id=x\n"}, ""},
        {"a zero byte inside a value", "hint id:a\0b\n"s, {"hint", "id=a\0b\n"s}, ""},
        {"high bytes inside a value", "hint id:\x80\xfe\xff\n", {"hint", "id=\x80\xfe\xff\n"}, ""},
        {"an unfinished last value goes to the echo", "hint\nid:a\nline1:abc", {"hint", "id=a\n"}, "abc"},
        {"an unfinished value after a colon at the end", "options url:", {"options"}, ""},
        {"an unfinished value holding a block word", "hint id:x end hint", {"hint"}, "x end hint"},
        {"a value after a value", "options url:a\nurl:b\nend options\n", {"options", "url=a\n", "url=b\n", "apply"},
         "\n"},
    });
}

TEST_F(FeedScannerTest, CarriageReturnsAndEndOfText) {
    // Carriage returns vanish before anything is matched, even in the middle of a word, and 0x1A
    // acts like the end of the file. Some literals are split after \x1a because a hex escape takes
    // in every hex digit that follows, and the e of "end" is one.
    check({
        {"a carriage return ends no line", "hint\r\nid:a\r\nend hint\r\n\r\n", {"hint", "id=a\n", "commit"}, "\n\n"},
        {"carriage returns inside words", "h\rint i\rd\r:x\r\ne\rnd\r\r hi\rnt", {"hint", "id=x\n", "commit"}, ""},
        {"a carriage return is no blank left over", "hint id\r \r:x\n", {"hint", "id=x\n"}, ""},
        {"only carriage returns", "\r\r\r\r", {}, ""},
        {"0x1A ends the input", "hint id:a\n\x1a" "end hint\n", {"hint", "id=a\n"}, ""},
        {"0x1A cuts a value", "hint id:ab\x1a\nend hint\n", {"hint"}, "ab"},
        {"0x1A cuts a block word", "hi\x1ant", {}, ""},
        {"0x1A first", "\x1a" "hint", {}, ""},
        {"a carriage return before 0x1A", "hint id:a\r\x1a\n", {"hint"}, "a"},
    });
}

// A token longer than the 8191-character token buffer ends the scan where it
// stands, a value line as soon as it passes the limit, newline or not; a
// partial match that fails is no token however long it grew.
TEST_F(FeedScannerTest, LongTokensAndLongPartialMatches) {
    // The newline belongs to the token: 8190 characters and a newline make 8191, which still fits,
    // while one more makes 8192.
    const std::string fits(8190, 'v');
    const std::string too_long(8191, 'v');
    // The blank runs are sized to the same limit. "id", 8188 blanks and the colon make 8191
    // characters; "end", 8184 tabs and "hint" make 8191 as well. One more ends the scan, so the
    // words that follow in those inputs leave no action. The rows with twenty thousand blanks show
    // that length alone is no reason to stop: only if the colon or the block word completes the
    // token does the scan end; otherwise it goes on with the text behind the blanks.
    check({
        {"a value of 8190 characters and its newline", "hint id:" + fits + "\nend hint",
         {"hint", "id=" + fits + "\n", "commit"}, ""},
        {"a value one longer ends the scan", "hint id:" + too_long + "\nend hint\nhint", {"hint"}, ""},
        {"a keyword with blanks of 8191 in all", "hint id" + std::string(8188, ' ') + ":x\n",
         {"hint", "id=x\n"}, ""},
        {"a keyword with blanks of 8192 in all ends the scan",
         "hint id" + std::string(8189, ' ') + ":x\nend hint", {"hint"}, ""},
        {"an end marker of 8191", "hint end" + std::string(8184, '\t') + "hint\nhint", {"hint", "commit", "hint"}, "\n"},
        {"an end marker of 8192 ends the scan", "hint end" + std::string(8185, '\t') + "hint\nhint", {"hint"}, ""},
        {"a keyword and blanks of 8191 without a colon", "hint id" + std::string(8189, ' ') + "x\nline1:a\n",
         {"hint", "line1=a\n"}, ""},
        {"a keyword, twenty thousand blanks and no colon",
         "hint id" + std::string(20000, ' ') + "x\nline1:a\nend hint", {"hint", "line1=a\n", "commit"}, ""},
        {"a keyword, twenty thousand blanks and the colon ends the scan",
         "hint id" + std::string(20000, ' ') + ":x\nend hint", {"hint"}, ""},
        {"a keyword and twenty thousand blanks at the end of the file", "hint id" + std::string(20000, ' '),
         {"hint"}, ""},
        {"an end word, twenty thousand blanks and no block word",
         "options end" + std::string(20000, ' ') + "hint url:a\nend options", {"options", "url=a\n", "apply"}, ""},
        {"an end word, twenty thousand blanks and half the block word",
         "hint end" + std::string(20000, '\t') + "hin id:a\nend hint", {"hint", "id=a\n", "commit"}, ""},
        {"an end marker over twenty thousand blanks ends the scan",
         "options END" + std::string(20000, '\t') + "options\noptions", {"options"}, ""},
        {"an unfinished value of 8191 characters goes to the echo", "hint id:" + std::string(8191, 'w'),
         {"hint"}, std::string(8191, 'w')},
        {"an unfinished value of 8192 characters ends the scan unechoed", "hint id:" + std::string(8192, 'w'),
         {"hint"}, ""},
        {"a long line outside blocks", std::string(50000, 'x') + "\nhint", {"hint"}, "\n"},
        {"a long comment", "//" + std::string(50000, 'x') + "\nhint", {"hint"}, ""},
        {"a long block line", "hint " + std::string(50000, 'x') + "\nid:a\n", {"hint", "id=a\n"}, ""},
    });
}

// Far from the end of the data the scanner tests many positions at once;
// the same traps must come out the same at every place in such a run and
// with plain text on both sides.
TEST_F(FeedScannerTest, TrapsInTheMiddleOfLongText) {
    struct Trap {
        const char *name;
        const char *opener;  // the block the text stands in
        std::string text;
        std::vector<std::string> actions;  // between the opener's and the closer's
    };
    const std::string blanks8(8, ' ');
    // Near misses stand right next to real matches, so a scanner that skips too far after a failed
    // candidate loses the match behind it. In "lin line3: idd: ur sta rt: line2:b", for example,
    // only the last word is a keyword with its colon.
    const Trap traps[] = {
        {"a keyword and its colon", "hint", "id:x\n", {"id=x\n"}},
        {"blanks before the colon", "hint", "id \t :x\n", {"id=x\n"}},
        {"seven blanks", "hint", "id" + std::string(7, '\t') + ":x\n", {"id=x\n"}},
        {"eight blanks", "hint", "id" + blanks8 + ":x\n", {"id=x\n"}},
        {"many blanks", "hint", "line2" + std::string(300, ' ') + ":x\n", {"line2=x\n"}},
        {"many blanks and no colon", "hint", "line2" + std::string(300, ' ') + "x\n", {}},
        {"inside a word", "hint", "weekend: x\nbackupurl:y\n", {"end= x\n", "hint.url=y\n"}},
        {"partial keywords", "hint", "lin line3: idd: ur sta rt: line2:b\n", {"line2=b\n"}},
        {"near-miss end markers", "hint", "End hint end Hint ENDhin end\nhint END  HIN id:x\n", {"id=x\n"}},
        {"end as a keyword", "hint", "end   :x\nend:y\n", {"end=x\n", "end=y\n"}},
        {"mixed case keywords", "hint", "ID:x Id:y URL:z\n", {}},
        {"options words in a hint", "hint", "options url:x\n", {"hint.url=x\n"}},
        {"update and the date in it", "options", "update:1\nupdat date:2\n", {"update=1\n", "date=2\n"}},
        {"url and backupurl", "options", "url:a\nbackupurl:b\nbackupur url" + blanks8 + ":c\n",
         {"url=a\n", "backupurl=b\n", "url=c\n"}},
        {"the three u keywords", "options", "usedefaults:1\nuse update :2\nurl:3\n",
         {"usedefaults=1\n", "update=2\n", "url=3\n"}},
        {"the other end marker", "options", "end hint END HINT end  opt id:x\n", {}},
        {"zero and high bytes", "hint", "i\0d:x \xff\x80id:\0\n"s, {"id=\0\n"s}},
    };
    // Long enough to keep the trap well away from the closer and from the end of the data.
    const std::string plain(150, 'x');
    for (const Trap &trap : traps) {
        const std::string opener = trap.opener;
        // The closer has to suit the opener, as the other block's end marker is plain text and
        // would leave the block open.
        const std::string closer = opener == "hint" ? "end hint" : "end options";
        std::vector<std::string> expected = {opener == "hint" ? "hint" : "options"};
        expected.insert(expected.end(), trap.actions.begin(), trap.actions.end());
        expected.push_back(opener == "hint" ? "commit" : "apply");
        // Moves the trap forward one byte at a time, beginning directly behind the opener.
        for (size_t at = 0; at < 70; at++) {
            SCOPED_TRACE(std::string(trap.name) + " at " + std::to_string(at));
            const Trace trace = scan(opener + std::string(at, 'x') + trap.text + plain + closer + plain);
            ASSERT_EQ(expected, trace.actions);
            // Stays empty because every newline of the input stands inside the block and the text
            // after the closer has none.
            ASSERT_EQ("", trace.echo);
        }
    }
    // Outside blocks: newlines among the plain text, and the words.
    for (size_t at = 0; at < 70; at++) {
        SCOPED_TRACE("outside at " + std::to_string(at));
        // Four newlines go in and three come out, since the comment swallows its own. The slash
        // pair before hint must not be taken for a comment, and the mixed-case words near the end
        // must open nothing.
        const Trace trace = scan(std::string(at, 'x') + "\n" + plain + "\n*//hint" + plain + "end hint" + plain +
                                 "// options\n" + plain + "OPTIONs Hint" + plain + "\n");
        ASSERT_EQ((std::vector<std::string>{"hint", "commit"}), trace.actions);
        ASSERT_EQ("\n\n\n", trace.echo);
    }
}

// Runs of common lines are taken line by line from the buffered data. A
// filler before the run puts every byte of its lines on the edge of a read
// (8192) and of the first buffer (16384) in turn, and so on the places where
// the line by line path hands over to the careful one: plain text that
// moves the run along, or carriage returns that vanish and so shorten the
// first read instead.
TEST_F(FeedScannerTest, RunsOfLinesAcrossTheEdgesOfTheData) {
    struct Run {
        const char *name;
        std::string opener;  // once, before the run
        std::vector<std::string> opened;
        std::string unit;  // repeated until the run passes 16384 bytes
        std::vector<std::string> actions;  // of one unit
        std::string echo;
    };
    const std::string long_text(150, 'l');
    // The actions and the echo describe a single unit and are repeated with it. In the row with
    // comments a unit echoes three newlines: the one after the comment line and the two behind the
    // end marker.
    const Run runs[] = {
        {"every hint keyword", "hint\n", {"hint"},
         "id:a\nline1:" + std::string(40, 'w') + "\nline2:b c\nurl:u\nstart:now\nend:6/30/2026\n",
         {"id=a\n", "line1=" + std::string(40, 'w') + "\n", "line2=b c\n", "hint.url=u\n", "start=now\n",
          "end=6/30/2026\n"},
         ""},
        {"option keywords, short and long", "options\n", {"options"},
         "usedefaults:1\nbackupurl:" + std::string(20, 'b') + "\nurl:x\nupdate:5\nreferrer:r\n",
         {"usedefaults=1\n", "backupurl=" + std::string(20, 'b') + "\n", "url=x\n", "update=5\n", "referrer=r\n"},
         ""},
        {"long keywords that miss after eight letters", "options\n", {"options"},
         "usedefaultz:0\nbackupurx:0\nrandom :r\n", {"random=r\n"}, ""},
        {"a value longer than a window", "hint\n", {"hint"}, "line2:" + long_text + "\n",
         {"line2=" + long_text + "\n"}, ""},
        {"empty lines and values", "HINT", {"hint"}, "\n\nid:\n\n", {"id=\n"}, ""},
        {"blocks between comments and newlines", "", {}, "// c\n\nhint\nid:x\nend hint\n\n",
         {"hint", "id=x\n", "commit"}, "\n\n\n"},
        {"both blocks in turn", "", {}, "options\nurl:o\nend options\nHINT\nurl:h\nEND HINT\n",
         {"options", "url=o\n", "apply", "hint", "hint.url=h\n", "commit"}, "\n\n"},
        {"CRLF lines and a carriage return in a keyword", "hint\r\n", {"hint"}, "id:a\r\nli\rne1:b\r\n",
         {"id=a\n", "line1=b\n"}, ""},
        {"a block word followed by more on its line", "", {}, "hint id:x\nend hint options url:y\nend options\n",
         {"hint", "id=x\n", "commit", "options", "url=y\n", "apply"}, "\n"},
    };
    for (const Run &run : runs) {
        // The division rounds down, so two more units take the run safely past 16384 bytes. A unit
        // of 7 bytes gives 2340 + 2 units, 16394 bytes in all.
        const size_t units = 16384 / run.unit.size() + 2;
        std::string body = run.opener;
        std::vector<std::string> actions = run.opened;
        std::string echo;
        for (size_t i = 0; i < units; i++) {
            body += run.unit;
            actions.insert(actions.end(), run.actions.begin(), run.actions.end());
            echo += run.echo;
        }
        for (char filler : {'x', '\r'}) {
            // Running from 0 to the full length of the unit brings each of its bytes to the edge
            // once.
            for (size_t shift = 0; shift <= run.unit.size(); shift++) {
                // The filler appears as its character code, 120 for x and 13 for the carriage
                // return, which would not be readable in a message.
                SCOPED_TRACE("behind " + std::to_string(shift) + " filler bytes " + std::to_string(filler));
                check({{run.name, std::string(shift, filler) + body, actions, echo}});
            }
        }
    }
}

// 0x1A ends the input wherever it stands in a run of value lines: the lines
// before it are taken, a value it cuts goes to the echo, a keyword it cuts
// is dropped. The cut moves over every byte of the lines on the first
// read's edge.
TEST_F(FeedScannerTest, TheEndOfTextInARunOfLines) {
    struct Line {
        size_t colon;    // where the line's colon and newline stand in the run
        size_t newline;
        std::string action;
    };
    std::string run;
    std::vector<Line> lines;
    // Goes beyond the last cut tried below, so there is text behind the cut that must be ignored.
    while (run.size() < 8192 + 64) {
        for (const char *keyword : {"id", "line1"}) {
            // The line number makes each value different, so a lost or doubled line cannot go
            // unnoticed.
            const std::string value = std::to_string(lines.size()) + " v\n";
            run += std::string(keyword) + ":";
            // The colon was just appended, so it is the last byte of the run, and the value starts
            // right behind it. For the first line, "id:0 v\n", this gives colon 2 and newline 3 +
            // 4 - 1 = 6.
            lines.push_back({run.size() - 1, run.size() + value.size() - 1, std::string(keyword) + "=" + value});
            run += value;
        }
    }
    // The opener adds five bytes in front, so the mark stands at byte cut + 5 of the input and
    // passes 8192 about midway through the loop.
    for (size_t cut = 8192 - 64; cut <= 8192 + 32; cut++) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::vector<std::string> actions = {"hint"};
        std::string echo;
        for (const Line &line : lines) {
            // With the newline exactly at the cut, the value is complete but its newline is gone,
            // so it counts as unfinished.
            if (line.newline < cut) {
                actions.push_back(line.action);
            } else {
                // If the colon made it, the text between it and the cut is echoed, which is
                // nothing when the cut follows directly. If the colon was cut off, there is no
                // keyword and nothing to echo. Of the first line, a cut at 5 would leave "0 ".
                if (line.colon < cut) echo = run.substr(line.colon + 1, cut - line.colon - 1);
                break;
            }
        }
        check({{"0x1A in a run", "hint\n" + run.substr(0, cut) + "\x1a" + run.substr(cut), actions, echo}});
    }
}

// Whatever the feed, the scan holds its one buffer and no more: no pending
// match needs more, however far a value line or a run of blanks goes on
// (carriage returns among the blanks vanish first). The flex reading, which
// check runs as well, keeps buffers of its own.
TEST_F(FeedScannerTest, OneBufferWhateverTheFeed) {
    constexpr size_t kOneBuffer = 16384 + 2;  // data and end markers
    std::string many_lines;
    std::vector<std::string> many_actions;
    // Each round echoes one newline, the one after the end marker; the other belongs to the value.
    // That makes the 4000 expected below.
    for (int i = 0; i < 4000; i++) {
        many_lines += "hint id:" + std::to_string(i) + "\nend hint\n";
        many_actions.insert(many_actions.end(), {"hint", "id=" + std::to_string(i) + "\n", "commit"});
    }
    // Two mebibytes are far more than the buffer holds, so a scanner that kept a pending match
    // whole would have to ask for more memory.
    const size_t mib = size_t{1} << 20;
    std::string blanks;
    while (blanks.size() < 2 * mib) blanks += " \t\r";
    const std::string value(2 * mib, 'v');
    // The long tokens end the scan as soon as they are complete or, for a value, past the limit,
    // and leave no echo. The blank runs that come to nothing must be dropped without stopping the
    // scan, which the line1 behind them proves.
    const Case cases[] = {
        {"a long feed of short lines", many_lines, many_actions, std::string(4000, '\n')},
        {"a value line without a newline", "hint\nid:" + value, {"hint"}, ""},
        {"a keyword and blanks without a colon", "hint\nid" + blanks + "x\nline1:a\nend hint\n",
         {"hint", "line1=a\n", "commit"}, "\n"},
        {"a keyword, blanks and the colon", "hint\nid" + blanks + ":x\nend hint\n", {"hint"}, ""},
        {"an end word and blanks without a block word", "hint\nend" + blanks + "x\nline1:a\nend hint\n",
         {"hint", "line1=a\n", "commit"}, "\n"},
        {"an end word, blanks and the block word", "options\nend" + blanks + "OPTIONS\noptions", {"options"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = platform_->calls(Call::AllocateBuffer);
        // Only the peak is reset; the bytes held are back at zero once the scan before has
        // returned its buffer.
        peak_bytes = 0;
        check({c});
        // Counted as a difference, because the counter of the platform keeps running over all the
        // cases of the test.
        EXPECT_EQ(1, platform_->calls(Call::AllocateBuffer) - before);
        EXPECT_LE(peak_bytes, kOneBuffer);
    }
}

TEST_F(FeedScannerTest, WithoutItsBufferNothingIsScanned) {
    // The very first allocation fails. With a buffer the same input would give hint, id and commit
    // and echo a newline; without one feed_scan returns and reports nothing.
    platform_->fail_call(Call::AllocateBuffer, 1);
    const Trace trace = scan("hint id:a\nend hint\n");
    EXPECT_TRUE(trace.actions.empty());
    EXPECT_EQ("", trace.echo);
}

#if defined(__GLIBC__)
// A stream that serves its bytes and then fails every read.
struct BrokenStream {
    std::string bytes;
    size_t served;
    int reads_after_failure;
};

ssize_t broken_read(void *cookie, char *buffer, size_t size) {
    BrokenStream &stream = *static_cast<BrokenStream *>(cookie);
    // Checked before copying, so an empty stream fails on its first read. The -1 makes the C
    // library set the stream's error flag; a return of 0 would look like an ordinary end of the
    // file and test something else.
    if (stream.served == stream.bytes.size()) {
        stream.reads_after_failure++;
        errno = EIO;
        return -1;
    }
    // Never more than the caller's buffer takes or the stream still has, so served stops exactly
    // at the size and the next call fails.
    const size_t piece = std::min(size, stream.bytes.size() - stream.served);
    memcpy(buffer, stream.bytes.data() + stream.served, piece);
    stream.served += piece;
    return static_cast<ssize_t>(piece);
}

// The error stands for the end of the input: what came before is scanned to
// its end, and the stream is not read again.
TEST_F(FeedScannerTest, AReadErrorEndsTheInputThere) {
    struct Broken {
        const char *name;
        std::string bytes;  // served before every read fails
        std::vector<std::string> actions;
        std::string echo;
    };
    // Past the first reads, so that the error comes in the middle of a scan.
    const std::string filler(20000, 'x');
    // The results are the same as if the input simply ended there: an unfinished value is echoed,
    // a partial end marker is dropped and a finished block stays committed.
    const Broken cases[] = {
        {"the first read fails", "", {}, ""},
        {"in an unfinished value", filler + "hint\nid:a\nline1:abc", {"hint", "id=a\n"}, "abc"},
        {"in a partial end marker", filler + "hint\nid:a\nend  hi", {"hint", "id=a\n"}, ""},
        {"after a whole block", filler + "\nhint\nend hint\n", {"hint", "commit"}, "\n\n"},
    };
    for (const Broken &c : cases) {
        SCOPED_TRACE(c.name);
        BrokenStream stream = {c.bytes, 0, 0};
        // Only reading is provided. The stream object is a local of the loop that the library
        // merely points to, so it has to live until fclose below.
        cookie_io_functions_t functions = {broken_read, nullptr, nullptr, nullptr};
        FILE *input = fopencookie(&stream, "r", functions);
        ASSERT_NE(nullptr, input);
        const Trace trace = scan_with(feed_scan, input);
        // Makes sure the scan really ran into the error and did not stop short of it; it has to be
        // asked before the file is closed.
        EXPECT_TRUE(ferror(input));
        EXPECT_EQ(c.actions, trace.actions);
        EXPECT_EQ(c.echo, trace.echo);
        EXPECT_EQ(1, stream.reads_after_failure) << "read again after an error";
        fclose(input);
    }
}
#endif

// The same feed with every one of its bytes on the edge of a read (8192
// bytes) and of the first buffer (16384): a filler before it moves it along.
// The filler is plain text outside blocks, or carriage returns that vanish
// and so shift the read edges against the buffer's.
TEST_F(FeedScannerTest, AFeedAcrossEveryReadAndBufferEdge) {
    // A compact mix of the hard cases: star slash slash, blanks before a colon, partial keywords
    // that come to nothing, a commented block word, and both end markers in mixed forms. It is 201
    // bytes long, so the smallest filler size computed below stays positive.
    const std::string feed = "\n*//x\nhint\nid \t: a b\nline1:" + std::string(60, 'l') +
                             "\nlin\nend  :now\nEND\thint\n// options\noptions\nurl" + std::string(30, ' ') +
                             ":u\nupdat\nend OPTIONS\nhinting end hint\n";
    // Every newline gets a carriage return in front, which must change neither the actions nor the
    // echo.
    std::string crlf_feed;
    for (char c : feed) crlf_feed += c == '\n' ? "\r\n" : std::string(1, c);
    const std::vector<std::string> actions = {"hint",    "id= a b\n", "line1=" + std::string(60, 'l') + "\n",
                                              "end=now\n", "commit",  "options",
                                              "url=u\n",   "apply",   "hint",
                                              "commit"};
    const std::string echo = "\n\n\n\n\n";
    struct Layout {
        const char *name;
        char filler;
        const std::string *feed;
    };
    const Layout layouts[] = {{"plain filler", 'x', &feed},
                              {"plain filler, CRLF feed", 'x', &crlf_feed},
                              {"carriage-return filler", '\r', &feed},
                              {"carriage-return filler, CRLF feed", '\r', &crlf_feed}};
    for (const Layout &layout : layouts) {
        // The third edge lies one read beyond the first buffer, where the scanner already has to
        // have made room for new data.
        for (size_t edge : {size_t{8192}, size_t{16384}, size_t{24576}}) {
            // Starts with the whole feed two bytes short of the edge and ends with it two bytes
            // past, so each of its bytes meets the edge once. For the plain feed and edge 8192 the
            // filler grows from 7989 to 8194 bytes.
            for (size_t at = edge - layout.feed->size() - 2; at <= edge + 2; at++) {
                SCOPED_TRACE(std::string(layout.name) + " at " + std::to_string(at));
                const Trace trace = scan(std::string(at, layout.filler) + *layout.feed);
                ASSERT_EQ(actions, trace.actions);
                ASSERT_EQ(echo, trace.echo);
            }
        }
    }
}

}  // namespace
