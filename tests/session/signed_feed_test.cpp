// Signed feeds over loopback: a host that carries keys applies only a feed
// signed for it by one of them, not older than the newest it accepted; a
// host that carries none reads every feed as before.
#include <functional>
#include <string>
#include <vector>

#include "feed_signer.h"
#include "library_fixture.h"
#include "loopback_server.h"
#include "scratch_temp_directory.h"
#include "session/feed_download.h"
#include "store/registry_store.h"

namespace {

std::string ok(const std::string &body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body; }

std::string hint_feed(const char *id) { return std::string("hint\nid:") + id + "\nline1:" + id + "\nend hint\n"; }

// The signature line's fields around the signature, for shapes that break one.
std::string line_with(const std::string &signed_at, const std::string &signature, const std::string &after = "") {
    return "// velmora-signature 1 " + signed_at + " " + signature + after + "\n";
}

class SignedFeedTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_TRUE(feed_.ok()) << feed_.error();
        ASSERT_TRUE(backup_.ok()) << backup_.error();
        ASSERT_TRUE(cgi_.ok()) << cgi_.error();
        cgi_.play({{ok("thanks")}});
    }
    // A fresh load of the library for each case, under a name of its own so
    // that its registry key starts empty.
    void load(const std::string &application, bool backup) {
        library_state_reset();
        RecordingHost::get().clear();
        clock_ = &TestPlatform::install();
        clock_->set_local_now(2026, 3, 25);
        const std::string cgi = cgi_.host() + "/report.cgi";
        const std::string url = feed_.host() + "/feed.txt";
        const std::string backup_url = backup_.host() + "/backup.txt";
        ASSERT_EQ(1, _velmora_init(application.c_str(), 10, 0, cgi.c_str(), url.c_str(),
                                   backup ? backup_url.c_str() : nullptr, 1, 0, 0, nullptr, record_display,
                                   record_count));
        HintInput hint = {"d0", "d0", "", "http://example.test/"};
        ASSERT_EQ(1, _velmora_addhint(&hint));
    }
    // The reports sent since the given count: the action, with ":id" after it
    // when the id is not the download's "0".
    std::vector<std::string> reports_since(size_t first) const {
        std::vector<std::string> reports;
        const std::vector<std::string> requests = cgi_.requests();
        for (size_t i = first; i < requests.size(); i++) {
            const std::string &r = requests[i];
            const size_t id = r.find("?id=") + 4;
            const size_t action = r.find("&action=") + 8;
            const std::string id_text = r.substr(id, r.find('&', id) - id);
            std::string entry = r.substr(action, r.find(' ', action) - action);
            if (id_text != "0") entry += ":" + id_text;
            reports.push_back(entry);
        }
        return reports;
    }
    static bool holds(const std::string &application, const char *id) {
        HintRecord record;
        return store_load_hint(application.c_str(), &record, id) == StoredHintRead::Whole;
    }
    static bool signed_time_stored(const std::string &application) {
        const std::string path = "Software\\Carrowind\\Velmora\\" + application;
        RegistryKey *key = nullptr;
        if (platform().registry_open_key(path.c_str(), &key) != kRegistryOk) return false;
        uint32_t type = 0;
        uint32_t size = 0;
        const bool found = platform().registry_query_value(key, "last_signed_time", &type, nullptr, &size) ==
                           kRegistryOk;
        platform().registry_close_key(key);
        return found;
    }

    ScratchTempDirectory temp_;
    LoopbackServer feed_;
    LoopbackServer backup_;
    LoopbackServer cgi_;
};

struct SignedCase {
    const char *name;
    std::string carried;                  // the key list the host carries
    uint32_t newest_accepted;             // stored before the download; 0: none
    std::function<std::string(const std::string &application)> primary;  // the primary's body
    std::function<std::string(const std::string &application)> backup;   // empty: no backup address
    const char *applied;                  // the hint of the feed applied, or null
    std::vector<std::string> reports;
    uint32_t newest_after;                // the stored time after it; 0: none stored
    std::function<void(TestPlatform &)> fault = nullptr;
};

TEST_F(SignedFeedTest, OnlyAFeedSignedForTheHostByACarriedKeyIsApplied) {
    const FeedSigner key(1);
    const FeedSigner next_key(2);
    const FeedSigner stranger(3);
    const std::string one = key.public_key_text();
    const std::string both = key.public_key_text() + "\n" + next_key.public_key_text() + "\n";
    const std::string primary_feed = hint_feed("from-primary");
    auto signed_by = [&](const FeedSigner &signer, uint32_t at) {
        return [&signer, at, primary_feed](const std::string &application) {
            return signer.sign(application, at, primary_feed);
        };
    };
    auto signed_backup = [&](const std::string &application) {
        return key.sign(application, 1500, hint_feed("from-backup"));
    };
    auto body = [](const std::string &text) { return [text](const std::string &) { return text; }; };
    // A line of the key's own signature, with its shape changed.
    using Reshape = std::function<std::string(const std::string &signature)>;
    auto reshaped = [&](Reshape line_of) {
        return [&key, primary_feed, line_of](const std::string &application) {
            return line_of(key.signature(application, "1000", primary_feed)) + primary_feed;
        };
    };
    auto fault = [](Call call) { return [call](TestPlatform &p) { p.fail_call(call, 1); }; };
    const std::vector<std::string> refused_bad = {"primary", "unverified:badsignature"};
    const std::vector<std::string> refused_malformed = {"primary", "unverified:malformed"};

    const SignedCase cases[] = {
        {"signed by the carried key", one, 0, signed_by(key, 1000), nullptr, "from-primary", {"primary"}, 1000},
        {"one changed byte, then a signed backup", one, 0,
         [&](const std::string &application) {
             std::string feed = key.sign(application, 1000, primary_feed);
             feed[feed.find("from-primary")] = 'F';
             return feed;
         },
         signed_backup, "from-backup", {"primary", "unverified:badsignature", "backup"}, 1500},
        {"signed for another application", one, 0,
         [&](const std::string &) { return key.sign("OtherApp", 1000, primary_feed); }, nullptr, nullptr,
         refused_bad, 0},
        {"signed by a key not carried", one, 0, signed_by(stranger, 1000), nullptr, nullptr, refused_bad, 0},
        {"unsigned, a key carried", one, 0, body(primary_feed), nullptr, nullptr,
         {"primary", "unverified:unsigned"}, 0},
        {"an empty body", one, 0, body(""), nullptr, nullptr, {"primary", "unverified:unsigned"}, 0},
        {"a line end before the line", one, 0,
         [&](const std::string &application) { return "\n" + key.sign(application, 1000, primary_feed); }, nullptr,
         nullptr,
         {"primary", "unverified:unsigned"}, 0},
        {"a carried list without a key", "velmora-p256:short", 0, signed_by(key, 1000), nullptr, nullptr,
         refused_bad, 0},
        {"an older feed after a newer", one, 2000, signed_by(key, 1999), nullptr, nullptr,
         {"primary", "unverified:replayed"}, 2000},
        {"the same time again", one, 2000, signed_by(key, 2000), nullptr, "from-primary", {"primary"}, 2000},
        {"the old of two carried keys", both, 0, signed_by(key, 1000), nullptr, "from-primary", {"primary"}, 1000},
        {"the new of two carried keys", both, 0, signed_by(next_key, 1000), nullptr, "from-primary", {"primary"},
         1000},
        {"a carriage return before the line end", one, 0,
         reshaped([](const std::string &signature) {
             return "// velmora-signature 1 1000 " + signature + "\r\n";
         }),
         nullptr, "from-primary", {"primary"}, 1000},
        {"version 2", one, 0,
         reshaped([](const std::string &s) { return "// velmora-signature 2 1000 " + s + "\n"; }),
         nullptr, nullptr, refused_malformed, 0},
        {"a leading zero", one, 0, reshaped([](const std::string &s) { return line_with("01000", s); }),
         nullptr, nullptr, refused_malformed, 0},
        {"eleven digits", one, 0,
         reshaped([](const std::string &s) { return line_with("10000000000", s); }), nullptr,
         nullptr, refused_malformed, 0},
        {"beyond 32 bits", one, 0,
         reshaped([](const std::string &s) { return line_with("4294967296", s); }), nullptr,
         nullptr, refused_malformed, 0},
        {"two blanks", one, 0, reshaped([](const std::string &s) { return line_with("1000 ", s); }),
         nullptr, nullptr, refused_malformed, 0},
        {"a short signature", one, 0,
         reshaped([](const std::string &s) { return line_with("1000", s.substr(0, 84)); }),
         nullptr, nullptr, refused_malformed, 0},
        {"a character outside base64", one, 0,
         reshaped([](const std::string &s) { return line_with("1000", "*" + s.substr(1)); }),
         nullptr, nullptr, refused_malformed, 0},
        {"bits after the last byte", one, 0,
         reshaped([](const std::string &s) { return line_with("1000", s.substr(0, 85) + "B=="); }),
         nullptr, nullptr, refused_malformed, 0},
        {"a blank at the end", one, 0,
         reshaped([](const std::string &s) { return line_with("1000", s, " "); }), nullptr,
         nullptr, refused_malformed, 0},
        {"a body of the line without its line end", one, 0,
         [&](const std::string &application) {
             const std::string line = key.signature_line(application, "1000", "");
             return line.substr(0, line.size() - 1);
         },
         nullptr, nullptr, refused_malformed, 0},
        {"a line far too long", one, 0, body("// velmora-signature 1 " + std::string(300, '1') + "\n"), nullptr,
         nullptr, refused_malformed, 0},
        {"no key carried: a signed feed", "", 0, signed_by(key, 1000), nullptr, "from-primary", {"primary"}, 0},
        {"no key carried: an unsigned feed", "", 0, body(primary_feed), nullptr, "from-primary", {"primary"}, 0},
        {"no provider for the hash", one, 0, signed_by(key, 1000), nullptr, nullptr, refused_bad, 0,
         fault(Call::HashBegin)},
        {"a hash that fails midway", one, 0, signed_by(key, 1000), nullptr, nullptr, refused_bad, 0,
         fault(Call::HashAdd)},
        {"a hash whose digest fails", one, 0, signed_by(key, 1000), nullptr, nullptr, refused_bad, 0,
         fault(Call::HashFinish)},
        {"a key the system refuses", one, 0, signed_by(key, 1000), nullptr, nullptr, refused_bad, 0,
         fault(Call::KeyImport)},
        {"a failing verification", one, 0, signed_by(key, 1000), nullptr, nullptr, refused_bad, 0,
         fault(Call::SignatureValid)},
        {"the first of two keys refused", both, 0, signed_by(next_key, 1000), nullptr, "from-primary", {"primary"},
         1000, fault(Call::KeyImport)},
        {"no buffer for the check", one, 0, signed_by(key, 1000), nullptr, nullptr, refused_bad, 0,
         fault(Call::AllocateBuffer)},
        {"a stored time that cannot be read", one, 500, signed_by(key, 1000), nullptr, nullptr,
         {"primary", "unverified:replayed"}, 500, fault(Call::RegistryQuery)},
    };
    int index = 0;
    for (const SignedCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string application = "SignedTest" + std::to_string(index++);
        load(application, c.backup != nullptr);
        clock_->carry_keys(c.carried);
        if (c.newest_accepted) store_save_last_signed_time(application.c_str(), c.newest_accepted);
        feed_.play({{ok(c.primary(application))}});
        if (c.backup) backup_.play({{ok(c.backup(application))}});
        if (c.fault) c.fault(*clock_);
        const size_t reports_before = cgi_.requests().size();

        download_feed(StopSignal::never());

        ASSERT_TRUE(cgi_.wait_until_ended(static_cast<int>(reports_before + c.reports.size())));
        EXPECT_EQ(c.reports, reports_since(reports_before));
        EXPECT_EQ(c.applied != nullptr && std::string(c.applied) == "from-primary", holds(application, "from-primary"));
        EXPECT_EQ(c.applied != nullptr && std::string(c.applied) == "from-backup", holds(application, "from-backup"));
        {
            LibraryLock lock;
            EXPECT_EQ(c.applied ? 0 : DAYS_NO_DATE, days_until(g_last_download_date));
        }
        EXPECT_EQ(c.applied ? std::vector<int32_t>{2} : std::vector<int32_t>{}, RecordingHost::get().counts());
        uint32_t newest = 0;
        EXPECT_TRUE(store_load_last_signed_time(application.c_str(), &newest));
        EXPECT_EQ(c.newest_after, newest);
        EXPECT_EQ(c.newest_after != 0, signed_time_stored(application));
        if (c.carried.empty()) {
            // Nothing of the check runs at all.
            EXPECT_EQ(0, clock_->calls(Call::HashBegin));
            EXPECT_EQ(0, clock_->calls(Call::KeyImport));
        }
        EXPECT_EQ(0, clock_->crypto_held());
        EXPECT_EQ(0, clock_->buffers_held());
        EXPECT_EQ(0, temp_.files());
    }
}

// A server that ends its lines with "\n" alone ends its header with "\n\n".
TEST_F(SignedFeedTest, AHeaderOfBareLineEndsIsReadToItsEmptyLine) {
    const FeedSigner key(1);
    load("SignedBare", false);
    clock_->carry_keys(key.public_key_text());
    feed_.play({{"HTTP/1.0 200 OK\nContent-Type: text/plain\n\n" + key.sign("SignedBare", 7, hint_feed("bare"))}});
    download_feed(StopSignal::never());
    EXPECT_TRUE(holds("SignedBare", "bare"));
}

}  // namespace
