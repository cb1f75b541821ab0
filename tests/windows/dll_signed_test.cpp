// Signed feeds through the real DLL under Wine. Built twice: as a host that
// carries the test key in its RCDATA resource VELMORA_KEYS, and as one that
// carries none (VELMORA_HOST_WITHOUT_KEY). The feeds were signed with the
// test key (tests/feed/signed) for this host's name.
#include <string>
#include <vector>

#include "dll_network_fixture.h"
#include "signed_feeds.h"
#include "tampering_proxy.h"

namespace {

const char kSignedApplication[] = "VelmoraSignedHost";
const char kSignedKey[] = "Software\\Carrowind\\Velmora\\VelmoraSignedHost";

class DllSignedTest : public DllTest {
protected:
    void SetUp() override {
        DllTest::SetUp();
        RegDeleteTreeA(HKEY_CURRENT_USER, kSignedKey);
        {
            std::lock_guard<std::mutex> lock(counted_mutex);
            counted.clear();
        }
        ASSERT_TRUE(feed_.ok() && backup_.ok() && cgi_.ok());
        cgi_.play({{ok("thanks")}});
        qel_before_ = qel_files();
    }
    void TearDown() override {
        DllTest::TearDown();
        RegDeleteTreeA(HKEY_CURRENT_USER, kSignedKey);
    }
    // One run of the worker's download: init, start, and the reports that
    // end it. A primary address other than the feed server's brings the
    // backup server in.
    void run(size_t reports, const std::string &primary = "") {
        const bool backup = !primary.empty();
        const std::string url = backup ? primary : feed_.host() + "/feed.txt";
        const std::string backup_url = backup_.host() + "/backup.txt";
        const std::string cgi = cgi_.host() + "/report.cgi";
        ASSERT_EQ(1, api_.init(kSignedApplication, 10, 0, cgi.c_str(), url.c_str(),
                               backup ? backup_url.c_str() : nullptr, 1, 0, 0, nullptr, record_display,
                               record_count));
        ASSERT_EQ(1, add("d0"));
        const size_t before = cgi_.requests().size();
        ASSERT_EQ(1, api_.start());
        ASSERT_TRUE(cgi_.wait_until_ended(static_cast<int>(before + reports)));
        const std::vector<std::string> lines = request_lines(cgi_);
        reports_.assign(lines.begin() + static_cast<long>(before), lines.end());
    }
    static std::string report(const char *id, const char *action) {
        return std::string("GET /report.cgi?id=") + id + "&app=" + kSignedApplication + "&action=" + action +
               " HTTP/1.0";
    }
    bool holds(const char *id) const { return key_exists(std::string(kSignedKey) + "\\" + id); }

    LoopbackServer feed_;
    LoopbackServer backup_;
    LoopbackServer cgi_;
    std::vector<std::string> reports_;
    int qel_before_ = 0;
};

#if !defined(VELMORA_HOST_WITHOUT_KEY)

TEST_F(DllSignedTest, ASignedFeedIsAppliedAndItsTimeStored) {
    feed_.play({{ok(kHostNewerFeed)}});
    run(1);
    ASSERT_TRUE(wait_for_count());
    EXPECT_EQ(std::vector<std::string>{report("0", "primary")}, reports_);
    EXPECT_TRUE(holds("signed-new"));
    EXPECT_EQ(kHostNewerTime, dword_value(kSignedKey, "last_signed_time"));
}

// A hop between the feed server and the host changes one byte of the body
// (the hint's id, to "signed-nex"): the try fails and the backup is applied.
TEST_F(DllSignedTest, AChangedByteFailsTheTryAndTheBackupIsApplied) {
    LoopbackServer origin;
    ASSERT_TRUE(origin.ok());
    origin.play({{ok(kHostNewerFeed)}});
    TamperingProxy proxy(origin.host(), "w\nline1:Signed new", 'x');
    ASSERT_TRUE(proxy.ok());
    backup_.play({{ok(kHostNewerFeed)}});
    run(3, proxy.host() + "/feed.txt");
    ASSERT_TRUE(wait_for_count());
    EXPECT_EQ(1, proxy.tampered());
    EXPECT_EQ((std::vector<std::string>{report("0", "primary"), report("badsignature", "unverified"),
                                        report("0", "backup")}),
              reports_);
    EXPECT_TRUE(holds("signed-new"));
    EXPECT_FALSE(holds("signed-nex"));
    EXPECT_EQ(qel_before_, qel_files());
}

TEST_F(DllSignedTest, AnOlderSignedFeedIsRefusedAfterANewerWasAccepted) {
    feed_.play({{ok(kHostNewerFeed)}});
    run(1);
    ASSERT_TRUE(wait_for_count());
    reload();
    feed_.play({{ok(kHostOlderFeed)}});
    run(2);
    EXPECT_EQ((std::vector<std::string>{report("0", "primary"), report("replayed", "unverified")}), reports_);
    // The close waits for the check's thread, which deletes its file last.
    api_.close();
    EXPECT_FALSE(holds("signed-old"));
    EXPECT_EQ(kHostNewerTime, dword_value(kSignedKey, "last_signed_time"));
    EXPECT_EQ(qel_before_, qel_files());
}

TEST_F(DllSignedTest, AnUnsignedFeedIsRefused) {
    feed_.play({{ok(kHostUnsignedFeed)}});
    run(2);
    EXPECT_EQ((std::vector<std::string>{report("0", "primary"), report("unsigned", "unverified")}), reports_);
    api_.close();
    EXPECT_FALSE(holds("unsigned"));
    EXPECT_EQ(qel_before_, qel_files());
    EXPECT_EQ(0xdeadbeefu, dword_value(kSignedKey, "last_download_day"));
}

#else

struct UnkeyedCase {
    const char *name;
    const char *feed;
    const char *id;
};

TEST_F(DllSignedTest, AHostWithoutAKeyAppliesSignedAndUnsignedFeedsAlike) {
    const UnkeyedCase cases[] = {
        {"signed", kHostNewerFeed, "signed-new"},
        {"unsigned", kHostUnsignedFeed, "unsigned"},
    };
    for (const UnkeyedCase &c : cases) {
        SCOPED_TRACE(c.name);
        feed_.play({{ok(c.feed)}});
        run(1);
        ASSERT_TRUE(wait_for_count());
        EXPECT_EQ(std::vector<std::string>{report("0", "primary")}, reports_);
        EXPECT_TRUE(holds(c.id));
        EXPECT_EQ(0xdeadbeefu, dword_value(kSignedKey, "last_signed_time"));
        reload();
        RegDeleteTreeA(HKEY_CURRENT_USER, kSignedKey);
        std::lock_guard<std::mutex> lock(counted_mutex);
        counted.clear();
    }
}

#endif

}  // namespace
