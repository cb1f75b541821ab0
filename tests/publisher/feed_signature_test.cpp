// Signed feeds as a host checks them, with libcrypto and the public key
// text alone: from a real serve, from two serve processes of one database,
// and at a clock that rewrites the feed; and the key file's guards.
#include "publishing/feed_signature.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "feed/feed_check.h"
#include "publishing/feed_publication.h"
#include "publishing/signing_key.h"
#include "signature_check.h"
#include "verb_runs.h"

namespace {

const std::string kCafe = "Caf\u00e9 Tool";
const std::string kCafeBytes = "Caf\xe9 Tool";  // as a windows-1252 host sends it

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

// What a host without a key makes of a feed, as the library's check says it.
FeedCheckReport checked(std::string feed) {
    FILE *stream = fmemopen(feed.data(), feed.size(), "rb");
    if (!stream) return {};
    FeedCheckReport report = check_feed(stream);
    fclose(stream);
    return report;
}

mode_t mode_of(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// serve again on the same database, with a spool of its own, as a second
// process behind a load balancer.
class SecondServer : public ServeHarness {
public:
    SecondServer(const std::string &database, const std::string &spool) {
        database_ = database;
        spool_ = spool;
    }
};

class SignedFeeds : public VerbRuns {
protected:
    void SetUp() override {
        VerbRuns::SetUp();
        if (HasFatalFailure()) return;
        key_ = folder_ + "/signing.key";
        const VerbRun made = run({"key", "generate", "--key", key_});
        ASSERT_EQ(made.status, 0) << made.err;
        const VerbRun shown = run({"key", "show", "--key", key_});
        ASSERT_EQ(shown.status, 0) << shown.err;
        ASSERT_EQ(shown.out, made.out);
        public_key_ = first_line(shown.out);
        ASSERT_EQ(public_key_.size(), 101u) << public_key_;
        ASSERT_EQ(run({"app", "add", kCafe}).status, 0);
        ASSERT_EQ(run({"hint", "add", kCafe, "--id", "spring", "--line1", "Spring sale", "--url",
                       "http://shop.example/spring"})
                      .status,
                  0);
    }

    std::string feed_of(const ServeHarness &server) const {
        return answer_body(server.exchange(library_request("/feed?app=Caf%E9%20Tool")));
    }

    // When the feed's newest version began to be served.
    int64_t published_at() const {
        const std::vector<FeedVersion> versions = open()->feed_versions(kCafe, 1);
        return versions.empty() ? -1 : versions.front().published_at;
    }

    std::string key_, public_key_;
};

INSTANTIATE_TEST_SUITE_P(On, SignedFeeds, testing::ValuesIn(databases()), database_name);

TEST_P(SignedFeeds, VerifyOnlyForTheirApplicationAndTheirBytes) {
    const std::string unsigned_feed = run({"feed", "show", kCafe}).out;
    ASSERT_FALSE(unsigned_feed.empty());
    start_server({"--signing-key", key_});
    const std::string body = feed_of(*this);
    const std::optional<SignatureLine> line = signature_line(body);
    ASSERT_TRUE(line) << body;
    EXPECT_EQ(line->rest, unsigned_feed);
    EXPECT_TRUE(signature_verifies(body, kCafeBytes, public_key_));
    // The line is a comment to the feed reader: a host without a key reads
    // the same blocks.
    const FeedCheckReport signed_check = checked(body), unsigned_check = checked(unsigned_feed);
    EXPECT_EQ(signed_check.summary, unsigned_check.summary);
    EXPECT_EQ(signed_check.events.size(), unsigned_check.events.size());
    EXPECT_TRUE(signed_check.warnings.empty() && !signed_check.read_failed);

    // What no host of this application may take.
    const size_t rest = body.size() - line->rest.size();
    const std::string at_plus_one = std::to_string(std::stoll(line->signed_at) + 1);
    std::string changed_rest = body, changed_at = body;
    changed_rest[rest + changed_rest.substr(rest).find("Spring")] = 's';
    changed_at.replace(changed_at.find(line->signed_at), line->signed_at.size(), at_plus_one);
    VerbRun other_key = run({"key", "generate", "--key", folder_ + "/other.key"});
    ASSERT_EQ(other_key.status, 0);
    const struct {
        const char *what;
        std::string body, name, key;
    } refused[] = {
        {"another application's name", body, "Other Tool", public_key_},
        {"the name in UTF-8, not the host's code page", body, kCafe, public_key_},
        {"a byte of the feed changed", changed_rest, kCafeBytes, public_key_},
        {"a byte cut off the end", body.substr(0, body.size() - 1), kCafeBytes, public_key_},
        {"a byte added at the end", body + "\n", kCafeBytes, public_key_},
        {"the time of signing changed", changed_at, kCafeBytes, public_key_},
        {"another key", body, kCafeBytes, first_line(other_key.out)},
    };
    for (const auto &c : refused) EXPECT_FALSE(signature_verifies(c.body, c.name, c.key)) << c.what;

    // feed show prints what serve serves, apart from the signature's bytes.
    const std::string shown = run({"feed", "show", kCafe, "--signing-key", key_}).out;
    const std::optional<SignatureLine> shown_line = signature_line(shown);
    ASSERT_TRUE(shown_line) << shown;
    EXPECT_EQ(shown_line->signed_at, line->signed_at);
    EXPECT_EQ(shown_line->rest, line->rest);
    EXPECT_TRUE(signature_verifies(shown, kCafeBytes, public_key_));
}

// velmora-feed verify, as a host developer checks what serve answers: the
// whole answer saved, the key as key show prints it, the name as the host
// sends it.
TEST_P(SignedFeeds, VelmoraFeedVerifiesTheServedAnswerForItsApplicationOnly) {
    start_server({"--signing-key", key_});
    const std::string answer = exchange(library_request("/feed?app=Caf%E9%20Tool"));
    const std::optional<SignatureLine> line = signature_line(answer_body(answer));
    ASSERT_TRUE(line) << answer;
    const std::string saved = folder_ + "/served.txt";
    std::ofstream(saved, std::ios::binary) << answer;
    const struct {
        std::string name;
        int status;
        std::string said;
    } cases[] = {
        {kCafeBytes, 0, "verified: response signed for " + kCafeBytes + " at " + line->signed_at + " by key 1"},
        {"Other Tool", 1, "badsignature: "},
    };
    for (const auto &c : cases) {
        const std::string out = folder_ + "/verify.out", status = folder_ + "/verify.status";
        const std::string command = shell_word(VELMORA_FEED_PROGRAM) + " verify --key " + shell_word(public_key_) +
                                    " --app " + shell_word(c.name) + " " + shell_word(saved) + " >" +
                                    shell_word(out) + " 2>&1 </dev/null; echo $? >" + shell_word(status);
        std::system(command.c_str());
        EXPECT_EQ(file_text(status), std::to_string(c.status) + "\n") << c.name;
        EXPECT_EQ(file_text(out).rfind(c.said, 0), 0u) << c.name << ": " << file_text(out);
    }
}

// The number of line N of text (1 upwards), without its end.
std::string line_of(const std::string &text, size_t n) {
    size_t begin = 0;
    for (size_t line = 1; line < n && begin != std::string::npos; line++) {
        begin = text.find('\n', begin);
        if (begin != std::string::npos) begin++;
    }
    return begin == std::string::npos ? "" : first_line(text.substr(begin));
}

// A warning names the line of the feed as printed, signature line and all.
TEST_P(SignedFeeds, WarningsNameTheLinesOfTheSignedFeed) {
    ASSERT_EQ(run({"options", "set", kCafe, "url=127.0.0.1/feed", "cgi=http://127.0.0.1/report", "update=0",
                   "--force"})
                  .status,
              0);
    const VerbRun plain = run({"feed", "show", kCafe});
    const VerbRun signed_run = run({"feed", "show", kCafe, "--signing-key", key_});
    size_t plain_line = 0, signed_line = 0;
    ASSERT_EQ(sscanf(plain.err.c_str(), "warning: line %zu:", &plain_line), 1) << plain.err;
    ASSERT_EQ(sscanf(signed_run.err.c_str(), "warning: line %zu:", &signed_line), 1) << signed_run.err;
    EXPECT_EQ(signed_line, plain_line + 1);
    EXPECT_EQ(line_of(signed_run.out, signed_line), line_of(plain.out, plain_line));
    EXPECT_EQ(line_of(plain.out, plain_line), "update:0");
}

TEST_P(SignedFeeds, WithoutAKeyTheFeedIsServedAsBefore) {
    start_server();
    EXPECT_EQ(feed_of(*this), run({"feed", "show", kCafe}).out);
}

// Several serve processes in front of one database: the time of signing is
// the database's, whichever process wrote the feed and whenever it started.
TEST_P(SignedFeeds, TwoServersSignAFeedWithTheSameTime) {
    start_server({"--signing-key", key_});
    SecondServer second(database_, folder_ + "/second.spool");
    second.start_server({"--signing-key", key_});
    const std::optional<SignatureLine> first_line = signature_line(feed_of(*this));
    const std::optional<SignatureLine> second_line = signature_line(feed_of(second));
    ASSERT_TRUE(first_line && second_line);
    EXPECT_EQ(first_line->signed_at, second_line->signed_at);
    EXPECT_EQ(first_line->signed_at, std::to_string(published_at()));
    EXPECT_NE(first_line->signature, second_line->signature);  // ECDSA draws a new nonce each time
    // Signed once as the cache wrote it: a request only reads it.
    const std::optional<SignatureLine> again = signature_line(feed_of(*this));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->signature, first_line->signature);
}

// A signing key is its owner's alone: a file others may read is refused by
// every verb that reads it, serve before it serves.
TEST_P(SignedFeeds, AKeyFileOthersMayReadIsRefused) {
    const struct {
        mode_t mode;
        bool taken;
    } cases[] = {{0600, true},  {0400, true},  {0640, false}, {0604, false},
                 {0620, false}, {0602, false}, {0660, false}, {0644, false}};
    for (const auto &c : cases) {
        ASSERT_EQ(chmod(key_.c_str(), c.mode), 0);
        const VerbRun shown = run({"key", "show", "--key", key_});
        EXPECT_EQ(shown.status, c.taken ? 0 : 1) << std::oct << c.mode;
        const VerbRun feed = run({"feed", "show", kCafe, "--signing-key", key_});
        EXPECT_EQ(feed.status, c.taken ? 0 : 1) << std::oct << c.mode;
        if (c.taken) continue;
        EXPECT_NE(shown.err.find("chmod 600 " + key_), std::string::npos) << shown.err;
        EXPECT_EQ(shown.out, "");
        EXPECT_EQ(feed.out, "");
        const VerbRun serve = run({"serve", "--listen", "127.0.0.1:0", "--signing-key", key_});
        EXPECT_EQ(serve.status, 1) << serve.err;
        EXPECT_NE(serve.err.find("may be read or written by others"), std::string::npos) << serve.err;
        EXPECT_EQ(serve.out.find("serving on"), std::string::npos) << serve.out;
    }
}

// Runs the program in folder with the umask given; no database named.
VerbRun run_in(const std::string &folder, const char *umask_text, const std::vector<std::string> &words) {
    std::string command =
        "cd " + shell_word(folder) + " && umask " + umask_text + " && " + shell_word(VELMORA_PUBLISH_PROGRAM);
    for (const std::string &word : words) command += " " + shell_word(word);
    command += " >run.out 2>run.err </dev/null; echo $? >run.status";
    std::system(command.c_str());
    const std::string status = file_text(folder + "/run.status");
    return {status.empty() ? -1 : std::stoi(status), file_text(folder + "/run.out"), file_text(folder + "/run.err")};
}

class KeyFiles : public testing::Test {
protected:
    void SetUp() override {
        folder_ = temporary_folder("signing-key");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override { std::system(("rm -rf " + shell_word(folder_)).c_str()); }

    std::string folder_;
};

// Made for its owner alone, whatever the umask; written over never, not
// even through a link; no database is made beside it.
TEST_F(KeyFiles, AreMadeForTheirOwnerAloneAndNeverWrittenOver) {
    for (const char *umask_text : {"000", "022", "077", "277"}) {
        const std::string name = std::string("key-") + umask_text;
        const VerbRun made = run_in(folder_, umask_text, {"key", "generate", "--key", name});
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(mode_of(folder_ + "/" + name), 0600u) << umask_text;
        EXPECT_EQ(made.out.size(), 102u) << made.out;
        EXPECT_EQ(made.out.rfind(kPublicKeyPrefix, 0), 0u) << made.out;
        EXPECT_EQ(run_in(folder_, "022", {"key", "show", "--key", name}).out, made.out);
    }
    const VerbRun by_default = run_in(folder_, "022", {"key", "generate"});
    EXPECT_EQ(by_default.status, 0) << by_default.err;
    EXPECT_EQ(mode_of(folder_ + "/velmora-signing.key"), 0600u);
    EXPECT_NE(mode_of(folder_ + "/velmora-signing.key"), 0u);
    struct stat status {};
    EXPECT_NE(stat((folder_ + "/velmora-publish.db").c_str(), &status), 0) << "a key verb made a database";

    std::ofstream(folder_ + "/taken") << "someone's file\n";
    ASSERT_EQ(symlink("taken", (folder_ + "/link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (folder_ + "/dangling").c_str()), 0);
    for (const char *existing : {"taken", "link", "dangling", "key-022", "velmora-signing.key"}) {
        const std::string before = file_text(folder_ + "/" + existing);
        const VerbRun again = run_in(folder_, "022", {"key", "generate", "--key", existing});
        EXPECT_EQ(again.status, 1) << existing;
        EXPECT_EQ(again.out, "") << existing;
        EXPECT_NE(again.err.find("never written over"), std::string::npos) << again.err;
        EXPECT_EQ(file_text(folder_ + "/" + existing), before) << existing;
    }
    EXPECT_NE(stat((folder_ + "/nowhere").c_str(), &status), 0);
}

// What is no P-256 key of its own is refused, with the file's name.
TEST_F(KeyFiles, WhatHoldsNoP256KeyIsRefused) {
    const std::string pem_of_nothing = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"text", "velmora-p256:AAAA\n"},
        {"broken", pem_of_nothing},
        {"long", std::string(kMostKeyFileBytes + 1, 'k')},
    };
    for (const auto &c : cases) {
        const std::string path = folder_ + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.text;
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        const VerbRun shown = run_in(folder_, "022", {"key", "show", "--key", c.name});
        EXPECT_EQ(shown.status, 1) << c.name;
        EXPECT_EQ(shown.out, "") << c.name;
        EXPECT_NE(shown.err.find(c.name), std::string::npos) << shown.err;
    }
    ASSERT_EQ(mkfifo((folder_ + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((folder_ + "/folder").c_str(), 0700), 0);
    for (const char *not_a_file : {"pipe", "folder"}) {
        const VerbRun shown = run_in(folder_, "022", {"key", "show", "--key", not_a_file});
        EXPECT_EQ(shown.status, 1) << not_a_file;
        EXPECT_NE(shown.err.find("is not a file"), std::string::npos) << shown.err;
    }
    const VerbRun missing = run_in(folder_, "022", {"key", "show", "--key", "missing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing"), std::string::npos) << missing.err;
    EXPECT_EQ(run_in(folder_, "022", {"key", "show"}).status, 2);  // --key is required
}

// --- The time of signing of a feed the clock rewrites, with no new version.

constexpr int64_t kDay = 86400;

int64_t at(const char *text) {
    struct tm parts {};
    EXPECT_TRUE(strptime(text, "%Y-%m-%d %H:%M", &parts)) << text;
    return static_cast<int64_t>(timegm(&parts));
}

ServedVersion version_at(const char *time, const std::vector<std::pair<std::string, std::string>> &hints) {
    FeedSnapshot snapshot;
    snapshot.options = {{"url", "feeds.example/feed"}, {"gethints", "2"}};
    for (const auto &[id, end] : hints) {
        StoredHint hint;
        hint.id = id;
        hint.line1 = "About " + id;
        hint.url = "http://shop.example/" + id;
        hint.end = end;
        snapshot.hints.push_back(hint);
    }
    return {at(time), snapshot};
}

// A key of the test's own, in a folder of its own.
using SigningTimes = KeyFiles;

TEST_F(SigningTimes, AFeedTheClockRewritesIsSignedAtTheTimeItChanged) {
    const Refusable<std::shared_ptr<const SigningKey>> key = generate_signing_key(folder_ + "/key");
    ASSERT_TRUE(key) << key.refusal().text;
    const Application application{"App", "windows-1252", 1, at("2030-03-01 00:00")};
    const std::vector<ServedVersion> first = {
        version_at("2030-03-01 00:00", {{"ends", "3/12/2030"}, {"stays", "never"}})};
    std::vector<ServedVersion> later = first;
    later.push_back(version_at("2030-03-20 08:00", {{"stays", "never"}, {"new", "never"}}));
    // The hint's end passing everywhere rewrites the feed: find that moment.
    const int64_t boundary = HostHoldings(first, at("2030-03-20 00:00")).feed_times().last_change;
    ASSERT_GT(boundary, at("2030-03-12 00:00"));
    ASSERT_LT(boundary, at("2030-03-20 00:00"));
    const auto body_at = [&](int64_t now) { return build_publication(application, HostHoldings(first, now)).text; };
    ASSERT_NE(body_at(boundary - 1), body_at(boundary));

    const struct {
        const char *what;
        const std::vector<ServedVersion> &versions;
        int64_t now;
        int64_t signed_at;
    } cases[] = {
        {"before the clock changes it: the version's time", first, at("2030-03-05 12:00"), at("2030-03-01 00:00")},
        {"just before the change", first, boundary - 1, at("2030-03-01 00:00")},
        {"at the change", first, boundary, boundary},
        {"long after it", first, boundary + 5 * kDay, boundary},
        {"a new version after the change: its time", later, at("2030-03-21 00:00"), at("2030-03-20 08:00")},
    };
    for (const auto &c : cases) {
        const HostHoldings holdings(c.versions, c.now);
        EXPECT_EQ(feed_signing_time(application, holdings), c.signed_at) << c.what;
        const Publication publication = build_publication(application, holdings, key->get());
        ASSERT_FALSE(publication.refusal) << publication.refusal->text;
        const std::optional<SignatureLine> line = signature_line(publication.text);
        ASSERT_TRUE(line) << c.what;
        EXPECT_EQ(line->signed_at, std::to_string(c.signed_at)) << c.what;
        EXPECT_EQ(line->rest, build_publication(application, holdings).text) << c.what;
        EXPECT_TRUE(signature_verifies(publication.text, "App", (*key)->public_key_text())) << c.what;
    }
    // An application with no version served yet signs at its own time.
    EXPECT_EQ(feed_signing_time(application, HostHoldings({}, at("2030-03-05 00:00"))), application.changed_at);
}

}  // namespace
