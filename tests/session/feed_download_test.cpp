// Feed downloads over loopback: the real socket layer of the system, a
// server in the test process, the test platform's clock and worker ticks.
#include "session/feed_download.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "library_fixture.h"
#include "loopback_server.h"
#include "scratch_temp_directory.h"
#include "net/event_report.h"
#include "session/hint_click.h"
#include "core/web_address.h"
#include "net/http_client.h"
#include "store/registry_store.h"
#include "fake_modules.h"
#include "library_reset.h"
#include "session/stored_state.h"

namespace {

std::string ok(const std::string &body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body; }

const char kFeed[] =
    "options\n"
    "update:5\n"
    "gethints:7\n"
    "url:FEED\n"
    "cgi:CGI\n"
    "attempts:2\n"
    "end options\n"
    "hint\nid:spring sale\nline1:Spring sale\nline2:Half price\nurl:shop.test/spring\nend hint\n"
    "hint\nid:later\nline1:Later\nstart:1/1/2099\nend hint\n";

std::string feed_for(const LoopbackServer &feed, const LoopbackServer &cgi) {
    std::string text = kFeed;
    text.replace(text.find("FEED"), 4, feed.host() + "/feed.txt");
    text.replace(text.find("CGI"), 3, cgi.host() + "/report.cgi");
    return text;
}

class DownloadTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        clock_->set_local_now(2026, 3, 25);
        ASSERT_TRUE(feed_.ok()) << feed_.error();
        ASSERT_TRUE(backup_.ok()) << backup_.error();
        ASSERT_TRUE(cgi_.ok()) << cgi_.error();
        cgi_.play({{ok("thanks")}});
    }
    int32_t init_with(const std::string &url, const std::string &backup, uint32_t attempts = 1,
                      uint8_t gethints = 0, int32_t update = 10) {
        const std::string cgi = cgi_.host() + "/report.cgi";
        return _velmora_init(app(), update, gethints, cgi.c_str(), url.empty() ? nullptr : url.c_str(),
                             backup.empty() ? nullptr : backup.c_str(), attempts, 0, 0, nullptr,
                             record_display, record_count);
    }
    std::vector<std::string> request_lines(const LoopbackServer &server) const {
        std::vector<std::string> lines;
        for (const std::string &request : server.requests()) lines.push_back(request.substr(0, request.find('\r')));
        return lines;
    }
    std::vector<int32_t> counts() const { return RecordingHost::get().counts(); }
    static int32_t last_download_days() {
        LibraryLock lock;
        return days_until(g_last_download_date);
    }

    ScratchTempDirectory temp_;
    LoopbackServer feed_;
    LoopbackServer backup_;
    LoopbackServer cgi_;
};

struct DueCase {
    const char *name;
    bool url;
    bool attempted;
    uint8_t gethints;
    int last_days_ago;  // kNever: no date; kInvalid: an invalid date
    int due;
};
constexpr int kNever = 1000;
constexpr int kInvalid = 1001;

TEST_F(DownloadTest, DueFollowsTheIntervalSinceTheLastDownload) {
    const DueCase cases[] = {
        {"no feed address", false, false, 0, kNever, 0},
        {"interval 0", true, false, 0, 0, 1},
        {"a run has begun", true, true, 0, kNever, 0},
        {"3 of 7 days", true, false, 7, 3, 0},
        {"7 of 7 days", true, false, 7, 7, 1},
        {"10 of 7 days", true, false, 7, 10, 1},
        {"never downloaded", true, false, 7, kNever, 1},
        {"an invalid date", true, false, 7, kInvalid, 1},
        {"a date 8 days ahead", true, false, 7, -8, 1},
        {"45 days: never with a date", true, false, 45, 40, 0},
        {"45 days, never downloaded", true, false, 45, kNever, 1},
    };
    for (const DueCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(1, init_with(c.url ? "feed.test" : "", "", 1, c.gethints));
        g_download_attempted_flag = c.attempted ? 1 : 0;
        {
            LibraryLock lock;
            if (c.last_days_ago == kNever) {
                g_last_download_date = {};
            } else if (c.last_days_ago == kInvalid) {
                g_last_download_date = {1, 1, INVALID_YEAR};
            } else {
                const int64_t now = clock_->now();
                clock_->set_now(now - int64_t(c.last_days_ago) * 86400);
                date_today(&g_last_download_date);
                clock_->set_now(now);
            }
        }
        EXPECT_EQ(c.due, download_due());
    }
}

TEST_F(DownloadTest, TheWorkerFetchesReportsScansAndTellsTheHost) {
    feed_.play({{ok(feed_for(feed_, cgi_))}});
    ASSERT_EQ(1, init_with(feed_.host() + "/feed.txt", "", 3));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, add("d1"));
    ASSERT_EQ(1, _velmora_start());
    // The check at its beginning fetches beside the worker; the next tick scans.
    clock_->wait_until_worker_sleeps();
    ASSERT_TRUE(clock_->wait_until_live_threads(1));
    clock_->advance_ticks(1);

    EXPECT_EQ(std::vector<std::string>{"GET /feed.txt?app=" + std::string(app()) + " HTTP/1.0"},
              request_lines(feed_));
    ASSERT_TRUE(cgi_.wait_until_ended(1));
    EXPECT_EQ(std::vector<std::string>{"GET /report.cgi?id=0&app=" + std::string(app()) + "&action=primary HTTP/1.0"},
              request_lines(cgi_));
    EXPECT_EQ(std::vector<int32_t>{3}, counts());
    const std::vector<Shown> seen = RecordingHost::get().shown();
    ASSERT_EQ(2u, seen.size());
    // The step goes on from the current default hint; only its wrap would
    // return to the pool, which now holds the feed's hint alone.
    EXPECT_EQ("d1", seen[1].line1);
    EXPECT_NE(seen[0].thread, seen[1].thread);
    {
        LibraryLock lock;
        EXPECT_EQ(5, g_settings.options.update);
        EXPECT_EQ(0, days_until(g_last_download_date));
    }
    EXPECT_EQ(0, temp_.files());
    // The reset is seen in the tick that scanned the feed; the feed's period
    // of 5 counts from there.
    clock_->advance_ticks(4);
    EXPECT_EQ(2u, RecordingHost::get().shown_count());
    clock_->advance_ticks(1);
    EXPECT_EQ((std::vector<std::string>{"d0", "d1", "Spring sale"}), shown());
}

std::thread::id g_host_thread;

void VELMORA_CALLBACK close_on_the_worker(const char *line1, const char *line2) {
    record_display(line1, line2);
    if (std::this_thread::get_id() != g_host_thread) _velmora_close();
}

// The host closes from the display of the downloaded feed's first step:
// close returns at once, and the worker ends without another callback.
TEST_F(DownloadTest, CloseFromTheDisplayAfterADownloadEndsTheWorkerThere) {
    g_host_thread = std::this_thread::get_id();
    feed_.play({{ok(feed_for(feed_, cgi_))}});
    const std::string url = feed_.host() + "/feed.txt";
    const std::string cgi = cgi_.host() + "/report.cgi";
    ASSERT_EQ(1, _velmora_init(app(), 10, 0, cgi.c_str(), url.c_str(), nullptr, 1, 0, 0, nullptr,
                               close_on_the_worker, record_count));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, _velmora_start());
    clock_->wait_until_worker_sleeps();
    ASSERT_TRUE(clock_->wait_until_live_threads(1));
    clock_->advance_ticks(1);  // the scan, and the display that closes
    EXPECT_EQ(0, clock_->live_threads());
    EXPECT_EQ(2u, RecordingHost::get().shown_count());
    EXPECT_TRUE(counts().empty());
    EXPECT_EQ(0, temp_.files());
    EXPECT_EQ(0, _velmora_counthints());
}

// A close from the host's own thread while the scan runs waits for the
// whole download, count notice included.
TEST_F(DownloadTest, ACloseDuringTheScanWaitsForTheCountNotice) {
    std::string feed;
    for (int i = 0; i < 100; i++) feed += "hint\nid:h" + std::to_string(i) + "\nline1:x\nurl:shop.test/\nend hint\n";
    feed_.play({{ok(feed)}});
    ASSERT_EQ(1, init_with(feed_.host() + "/feed.txt", ""));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, _velmora_start());
    clock_->wait_until_worker_sleeps();
    ASSERT_TRUE(clock_->wait_until_live_threads(1));
    std::thread scan_tick([this] { clock_->advance_ticks(1); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (_velmora_counthints() != -3 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    const int32_t seen = _velmora_counthints();
    _velmora_close();
    scan_tick.join();
    ASSERT_EQ(-3, seen) << "the scan was never seen running";
    EXPECT_EQ(std::vector<int32_t>{101}, counts());
    EXPECT_EQ(2u, RecordingHost::get().shown_count());
}

TEST_F(DownloadTest, AFailingPrimaryFallsBackToTheBackup) {
    feed_.play({{"HTTP/1.0 404 Not Found\r\n\r\nnothing here"}});
    backup_.play({{ok("no feed in here\n")}});
    ASSERT_EQ(1, init_with(feed_.host() + "/feed.txt", backup_.host() + "/b.txt", 3));
    ASSERT_EQ(1, add("d0"));
    download_feed(StopSignal::never());
    EXPECT_EQ(3u, feed_.requests().size());
    EXPECT_EQ(1u, backup_.requests().size());
    ASSERT_TRUE(cgi_.wait_until_ended(1));
    EXPECT_EQ(1u, cgi_.requests().size());
    EXPECT_NE(std::string::npos, cgi_.requests()[0].find("&action=backup HTTP/1.0"));
    // An accepted answer without a feed still counts as a download.
    EXPECT_EQ(std::vector<int32_t>{1}, counts());
    LibraryLock lock;
    EXPECT_EQ(0, days_until(g_last_download_date));
}

TEST_F(DownloadTest, WhenEveryTryFailsNothingChanges) {
    feed_.play({{"HTTP/1.0 500 Broken\r\n\r\n"}});
    backup_.play({{}, LoopbackServer::Ending::Reset});
    ASSERT_EQ(1, init_with(feed_.host() + "/feed.txt", backup_.host() + "/b.txt", 3));
    ASSERT_EQ(1, add("d0"));
    download_feed(StopSignal::never());
    EXPECT_EQ(3u, feed_.requests().size());
    EXPECT_EQ(3, backup_.connections());
    EXPECT_EQ(0u, cgi_.requests().size());
    EXPECT_TRUE(counts().empty());
    EXPECT_EQ(0, temp_.files());
    EXPECT_EQ(1, g_download_attempted_flag.load());  // no second run in this load
    EXPECT_EQ(0, download_due());
    LibraryLock lock;
    EXPECT_EQ(DAYS_NO_DATE, days_until(g_last_download_date));
}

TEST_F(DownloadTest, ARequestThatDoesNotFitIsNeverSent) {
    const std::string long_name(999, 'n');
    const std::string url = feed_.host() + "/feed.txt";
    ASSERT_EQ(1, _velmora_init(long_name.c_str(), 10, 0, nullptr, url.c_str(), nullptr, 2, 0, 0, nullptr,
                               record_display, record_count));
    download_feed(StopSignal::never());
    EXPECT_EQ(0, feed_.connections());
    EXPECT_EQ(0, temp_.files());
}

// Ids keep only the unreserved bytes; an application name keeps all but
// what would break the request line or make the script read another value;
// a url's path keeps its own '%', '&', '#' and '+'.
TEST_F(DownloadTest, EachPartOfARequestIsEncodedForWhereItGoes) {
    const struct {
        const char *text;
        UrlText kind;
        const char *encoded;
    } cases[] = {
        {"summer sale", UrlText::Id, "summer%20sale"},
        {"A-z_0.9~", UrlText::Id, "A-z_0.9~"},
        {"a/b?c&d=e%", UrlText::Id, "a%2Fb%3Fc%26d%3De%25"},
        {"\xe9\x01", UrlText::Id, "%E9%01"},
        {"DemoApp_1.2-x~", UrlText::QueryValue, "DemoApp_1.2-x~"},
        {"Demo App & Co", UrlText::QueryValue, "Demo%20App%20%26%20Co"},
        {"a#b%c+d", UrlText::QueryValue, "a%23b%25c%2Bd"},
        {"tab\there\r\n\x7f", UrlText::QueryValue, "tab%09here%0D%0A%7F"},
        {"Caf\xe9\xff", UrlText::QueryValue, "Caf%E9%FF"},
        {"a/b?c=d;e:f@g!*'()", UrlText::QueryValue, "a/b?c=d;e:f@g!*'()"},
        {"/dir/feed.cgi?app=Demo", UrlText::Path, "/dir/feed.cgi?app=Demo"},
        {"/my feeds/x.txt?a=%41&b=c+d#top", UrlText::Path, "/my%20feeds/x.txt?a=%41&b=c+d#top"},
        {"/\x01\x1f\x7f\x80\xe9", UrlText::Path, "/%01%1F%7F%80%E9"},
        {"", UrlText::Path, ""},
    };
    char buffer[64];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(percent_encode(c.text, c.kind, buffer, sizeof buffer));
        EXPECT_STREQ(c.encoded, buffer);
    }
    for (UrlText kind : {UrlText::Id, UrlText::QueryValue, UrlText::Path}) {
        EXPECT_FALSE(percent_encode("   ", kind, buffer, 9));  // 9 bytes would need 10
        EXPECT_TRUE(percent_encode("   ", kind, buffer, 10));
    }
}

// The feed request and the reports carry the application name encoded.
TEST_F(DownloadTest, AnApplicationNameWithBlanksAndAmpersandsStaysOneValue) {
    feed_.play({{ok("")}});
    const std::string url = feed_.host() + "/feed.txt";
    const std::string cgi = cgi_.host() + "/report.cgi";
    ASSERT_EQ(1, _velmora_init("Demo App & Co #2", 10, 0, cgi.c_str(), url.c_str(), nullptr, 1, 0, 0, nullptr,
                               record_display, record_count));
    ASSERT_EQ(1, add("d0"));
    download_feed(StopSignal::never());
    EXPECT_EQ(std::vector<std::string>{"GET /feed.txt?app=Demo%20App%20%26%20Co%20%232 HTTP/1.0"},
              request_lines(feed_));
    ASSERT_TRUE(cgi_.wait_until_ended(1));
    EXPECT_EQ(std::vector<std::string>{"GET /report.cgi?id=0&app=Demo%20App%20%26%20Co%20%232&action=primary HTTP/1.0"},
              request_lines(cgi_));
}

TEST_F(DownloadTest, OnlyWebAddressesGoToTheShell) {
    const struct {
        const char *url;
        const char *opened;  // null: not opened
    } cases[] = {
        {"http://shop.test/a", "http://shop.test/a"},
        {"HTTPS://shop.test/a", "HTTPS://shop.test/a"},
        {"hTtP://shop.test/a", "hTtP://shop.test/a"},
        {"shophost/spring.html", "http://shophost/spring.html"},
        {"calc.exe", "http://calc.exe"},
        // The blanks of a feed line around the address are no part of it.
        {" http://shop.test/x", "http://shop.test/x"},
        {"\t shop.test/x \t", "http://shop.test/x"},
        // A host and its port is an address without a scheme.
        {"shop.test:8080/x", "http://shop.test:8080/x"},
        {"localhost:80", "http://localhost:80"},
        {"shop.test:8080?a=b", "http://shop.test:8080?a=b"},
        {"shop.test:99999/x", nullptr},
        {"shop.test:/x", nullptr},
        {"shop.test:80x", nullptr},
        // A scheme or a port stands before the first "/", "?" or "#" only:
        // a colon after it is the path's, the query's or the fragment's.
        {"example.test/wiki/Help:Contents", "http://example.test/wiki/Help:Contents"},
        {"example.test/page?time=12:30", "http://example.test/page?time=12:30"},
        {"example.test?time=12:30", "http://example.test?time=12:30"},
        {"example.test#at:12", "http://example.test#at:12"},
        {"shop.test:8080/a:b", "http://shop.test:8080/a:b"},
        {"javascript:x/y", nullptr},
        {"mailto:a?b:c", nullptr},
        {"file:/etc/passwd", nullptr},
        {"shop.test:8080:1/x", nullptr},
        // Every other scheme and every path opens nothing.
        {"file:///etc/passwd", nullptr},
        {"FILE:c:/x", nullptr},
        {"mailto:someone@shop.test", nullptr},
        {"javascript:alert(1)", nullptr},
        {" javascript:alert(1)", nullptr},
        {"ms-settings:", nullptr},
        {"velmora-made-up:x", nullptr},
        {"http:shop.test", nullptr},
        {"C:\\Windows\\system32\\calc.exe", nullptr},
        {"C:/Windows/system32/calc.exe", nullptr},
        {"\\\\server\\share\\run.exe", nullptr},
        {"..\\x", nullptr},
        {"", nullptr},
        {" \t ", nullptr},
    };
    char buffer[kTextFieldBytes + 8];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const bool opened = web_address_for_shell(c.url, buffer, sizeof buffer);
        EXPECT_EQ(c.opened != nullptr, opened);
        if (c.opened && opened) EXPECT_STREQ(c.opened, buffer);
    }
}

}  // namespace

namespace {

class ClickTest : public DownloadTest {
protected:
    // A started library with one default hint of the given id and url.
    void start_with(const char *id, const char *url, const std::string &feed_url = "",
                    const std::string &backup_url = "", uint32_t attempts = 1) {
        ASSERT_EQ(1, init_with(feed_url, backup_url, attempts));
        HintInput hint = {id, "line", "", url};
        ASSERT_EQ(1, _velmora_addhint(&hint));
        clock_->fail_always(Call::ThreadStart, true);  // no worker: the click alone downloads
        ASSERT_EQ(-2, _velmora_start());
    }
};

TEST_F(ClickTest, OpensReportsAndDownloadsInTheHostThread) {
    feed_.play({{ok(feed_for(feed_, cgi_))}});
    start_with("summer sale", "shophost/spring.html", feed_.host() + "/feed.txt");
    EXPECT_EQ(1, _velmora_hintclick());
    EXPECT_EQ(std::vector<std::string>{"http://shophost/spring.html"}, clock_->opened());
    ASSERT_TRUE(cgi_.wait_until_ended(2));
    const std::vector<std::string> reports = request_lines(cgi_);
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("GET /report.cgi?id=summer%20sale&app=" + std::string(app()) + "&action=hint HTTP/1.0", reports[0]);
    EXPECT_NE(std::string::npos, reports[1].find("&action=primary"));
    // The download ran before the click returned, in this thread.
    EXPECT_EQ(std::vector<int32_t>{2}, counts());
    const std::vector<Shown> seen = RecordingHost::get().shown();
    EXPECT_EQ(std::this_thread::get_id(), seen.back().thread);
    EXPECT_EQ(0, temp_.files());
    // No second run in this load.
    EXPECT_EQ(1, _velmora_hintclick());
    EXPECT_EQ(1u, feed_.requests().size());
}

TEST_F(ClickTest, AddressesThatAreNoWebPagesAreReportedButNotOpened) {
    start_with("local", "file:///etc/passwd");
    EXPECT_EQ(1, _velmora_hintclick());
    EXPECT_TRUE(clock_->opened().empty());
    ASSERT_TRUE(cgi_.wait_until_ended(1));
    EXPECT_NE(std::string::npos, request_lines(cgi_)[0].find("?id=local&"));
}

TEST_F(ClickTest, WithoutAScriptNothingIsSentButTheLookupRuns) {
    ASSERT_EQ(1, _velmora_init(app(), 10, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, record_display,
                               nullptr));
    ASSERT_EQ(1, add("a", "line", "", "http://shop.test/a"));
    ASSERT_EQ(1, _velmora_selecthint(-2, 0, 0));
    const int loads = clock_->module_loads("wsock32");
    EXPECT_EQ(1, _velmora_hintclick());
    EXPECT_EQ(std::vector<std::string>{"http://shop.test/a"}, clock_->opened());
    EXPECT_EQ(0, cgi_.connections());
    EXPECT_EQ(loads + 2, clock_->module_loads("wsock32"));  // the click's lookup and the report's
    EXPECT_EQ(0, clock_->modules_held());
}

TEST_F(ClickTest, RefusesWhileBusyOfflineOrWithoutAHint) {
    ASSERT_EQ(1, init_with("", ""));
    EXPECT_EQ(-1, _velmora_hintclick());  // nothing current yet
    ASSERT_EQ(1, add("a"));
    ASSERT_EQ(1, _velmora_selecthint(-2, 0, 0));
    g_busy_flag = 1;
    EXPECT_EQ(-3, _velmora_hintclick());
    g_busy_flag = 0;
    script_fake_winsock().resolves = false;
    EXPECT_EQ(-4, _velmora_hintclick());
    EXPECT_TRUE(clock_->opened().empty());
    EXPECT_EQ(0, cgi_.connections());
}

// The click's bound: its lookups, its report and a due download together.
constexpr uint32_t kClickBound = kHttpLimits.deadline_milliseconds;

// Each try at a silent server holds it for a whole fetch deadline on the
// held clock: the host's window would wait for six of them.
TEST_F(ClickTest, ASilentServerHoldsTheClickForOneBoundInAll) {
    feed_.play({{}, LoopbackServer::Ending::Silent});
    backup_.play({{}, LoopbackServer::Ending::Silent});
    start_with("a", "http://shop.test/a", feed_.host() + "/feed.txt", backup_.host() + "/b.txt", 3);
    clock_->hold_milliseconds();
    const uint64_t began = clock_->milliseconds_now();
    const auto tries = [this] { return feed_.connections() + backup_.connections(); };
    {
        TestPlatform &clock = *clock_;
        const CountWatcher silence(tries, [&clock] { clock.advance_milliseconds(kHttpLimits.deadline_milliseconds); });
        EXPECT_EQ(1, _velmora_hintclick());
    }
    EXPECT_LE(clock_->milliseconds_now() - began, kClickBound);
    EXPECT_EQ(std::vector<std::string>{"http://shop.test/a"}, clock_->opened());
    // The run failed as a try fails: no date, no scan, no file.
    EXPECT_EQ(DAYS_NO_DATE, last_download_days());
    load_last_download_date();
    EXPECT_EQ(DAYS_NO_DATE, last_download_days());
    EXPECT_TRUE(counts().empty());
    EXPECT_EQ(0, temp_.files());
    // It was this load's one run.
    const int tried = tries();
    EXPECT_EQ(1, _velmora_hintclick());
    EXPECT_EQ(tried, tries());
}

// The click's own lookup runs on a thread that it leaves behind at the
// bound: a resolver that takes minutes to give up holds no window.
TEST_F(ClickTest, AHangingResolverIsLeftBehindAtTheBound) {
    start_with("a", "http://shop.test/a");
    TestPlatform::ModuleEntries entries = fake_winsock_entries();
    entries["gethostbyname"] = TestPlatform::hanging_gethostbyname();
    script_fake_winsock(entries);
    clock_->hold_milliseconds();
    const uint64_t began = clock_->milliseconds_now();
    {
        TestPlatform &clock = *clock_;
        const CountWatcher resolver([&clock] { return clock.hanging_lookups(); },
                                    [&clock] { clock.advance_milliseconds(kClickBound); });
        EXPECT_EQ(-4, _velmora_hintclick());
    }
    EXPECT_EQ(kClickBound, clock_->milliseconds_now() - began);
    EXPECT_EQ(1, clock_->live_detached_threads());  // still in the resolver
    EXPECT_TRUE(clock_->opened().empty());
    EXPECT_EQ(0, cgi_.connections());
    clock_->release_hanging_lookups();
    EXPECT_TRUE(clock_->wait_until_detached_threads_end());
    EXPECT_EQ(0, clock_->modules_held());
}

// Moves the held clock past the click's bound, the first time only after
// it is armed.
std::atomic<bool> g_bound_armed{false};
void pass_the_bound() {
    if (g_bound_armed.exchange(false)) TestPlatform::get().advance_milliseconds(kClickBound);
}
void VELMORA_CALLBACK display_passing_the_bound(const char *line1, const char *line2) {
    record_display(line1, line2);
    pass_the_bound();
}

// Once the scan has begun the bound has no more say: the whole feed is
// applied and the host hears of the new count.
TEST_F(ClickTest, ABoundThatPassesOnceTheScanBeganLetsTheDownloadEnd) {
    std::string feed;
    for (int i = 0; i < 5; i++) feed += "hint\nid:h" + std::to_string(i) + "\nline1:x\nurl:shop.test/\nend hint\n";
    const std::string url = feed_.host() + "/feed.txt";
    const std::string cgi = cgi_.host() + "/report.cgi";
    for (const bool during_scan : {true, false}) {
        SCOPED_TRACE(during_scan ? "during the scan" : "during the new hint's display");
        library_state_reset();
        RecordingHost::get().clear();
        feed_.play({{ok(feed)}});
        ASSERT_EQ(1, _velmora_init(app(), 10, 0, cgi.c_str(), url.c_str(), nullptr, 1, 0, 0, nullptr,
                                   display_passing_the_bound, record_count));
        ASSERT_EQ(1, add("a"));
        ASSERT_EQ(1, _velmora_selecthint(-2, 0, 0));
        clock_->hold_milliseconds();
        const uint64_t began = clock_->milliseconds_now();
        // Every hint of the feed is stored as the scan commits it.
        if (during_scan) clock_->on_call(Call::RegistrySet, [] {
            if (g_busy_flag.load() != 0) pass_the_bound();
        });
        g_bound_armed = true;
        EXPECT_EQ(1, _velmora_hintclick());
        clock_->on_call(Call::RegistrySet, nullptr);
        EXPECT_FALSE(g_bound_armed.exchange(false)) << "the bound never passed";
        EXPECT_LE(kClickBound, clock_->milliseconds_now() - began);
        EXPECT_EQ(std::vector<int32_t>{6}, counts());
        EXPECT_EQ(0, last_download_days());
        EXPECT_EQ(0, temp_.files());
    }
}

// A host that closes from the display that its click's download makes, and
// counts every callback that reaches it once that close has returned.
std::atomic<bool> g_close_in_display{false};
std::atomic<bool> g_closed{false};
std::atomic<int> g_after_close{0};
void VELMORA_CALLBACK close_from_the_click(const char *line1, const char *line2) {
    record_display(line1, line2);
    if (g_closed) g_after_close++;
    if (!g_close_in_display.exchange(false)) return;
    _velmora_close();
    g_closed = true;
}
void VELMORA_CALLBACK count_after_close(int32_t count) {
    record_count(count);
    if (g_closed) g_after_close++;
}

TEST_F(ClickTest, ACloseFromTheDisplayOfItsDownloadEndsTheClickThere) {
    const std::string url = feed_.host() + "/feed.txt";
    const std::string cgi = cgi_.host() + "/report.cgi";
    for (const bool later_cycle : {false, true}) {
        SCOPED_TRACE(later_cycle ? "in a later cycle of the load" : "in the first cycle");
        library_state_reset();
        RecordingHost::get().clear();
        g_closed = false;
        g_after_close = 0;
        feed_.play({{ok(feed_for(feed_, cgi_))}});
        clock_->fail_always(Call::ThreadStart, true);  // no worker: the click alone downloads
        // A key of its own: nothing that the other case stored.
        const char *application = later_cycle ? "LaterCycle" : "FirstCycle";
        for (int cycle = later_cycle ? 2 : 1; cycle > 0; cycle--) {
            ASSERT_EQ(1, _velmora_init(application, 10, 0, cgi.c_str(), url.c_str(), nullptr, 1, 0, 0, nullptr,
                                       close_from_the_click, count_after_close));
            ASSERT_EQ(1, add("a"));
            ASSERT_EQ(-2, _velmora_start());
            if (cycle > 1) _velmora_close();
        }
        const size_t fetched = feed_.requests().size();
        g_close_in_display = true;
        EXPECT_EQ(1, _velmora_hintclick());
        EXPECT_EQ(fetched + 1, feed_.requests().size());
        EXPECT_TRUE(g_closed) << "the download showed no hint";
        EXPECT_EQ(0, g_after_close.load());
        EXPECT_TRUE(counts().empty());
        EXPECT_EQ(0, _velmora_counthints());
        EXPECT_EQ(0, temp_.files());
        clock_->fail_always(Call::ThreadStart, false);
    }
}

TEST_F(ClickTest, TemporaryFileFailuresDropTheRunUntilTheNextChance) {
    feed_.play({{ok("")}});
    start_with("a", "http://shop.test/a", feed_.host() + "/feed.txt");
    clock_->fail_always(Call::TempFileCreate, true);
    EXPECT_EQ(1, _velmora_hintclick());
    EXPECT_EQ(0, feed_.connections());
    EXPECT_EQ(0, g_download_attempted_flag.load());
    EXPECT_EQ(1, download_due());
    clock_->fail_always(Call::TempFileCreate, false);
    EXPECT_EQ(1, _velmora_hintclick());
    EXPECT_EQ(1, feed_.connections());
    EXPECT_EQ(0, temp_.files());
}

}  // namespace

namespace {

TEST_F(DownloadTest, TwoCallersAtOnceRunOneDownload) {
    feed_.play({{ok("hint\nid:x\nline1:X\nend hint\n")}});
    ASSERT_EQ(1, init_with(feed_.host() + "/feed.txt", "", 1));
    ASSERT_EQ(1, add("d0"));
    std::thread other([] {
        if (download_due() == 1) download_feed(StopSignal::never());
    });
    if (download_due() == 1) download_feed(StopSignal::never());
    other.join();
    EXPECT_EQ(1, feed_.connections());
    EXPECT_EQ(std::vector<int32_t>{2}, counts());
    EXPECT_EQ(0, temp_.files());
}

TEST_F(DownloadTest, TheScanSeesTheBodyAsTheTextStreamGivesIt) {
    const struct {
        const char *name;
        std::string answer;
        std::vector<std::string> listed;
    } cases[] = {
        {"carriage returns vanish", ok("hi\rnt\r\nid:a\r\nline1:A\r\nend hint\r\n"), {"d0", "a"}},
        {"0x1A ends the feed", ok("hint\nid:a\nline1:A\nend hint\n\x1ahint\nid:b\nline1:B\nend hint\n"), {"d0", "a"}},
        // The header opens an options block that swallows the hint block's
        // opener; "end hint" is plain text there, and the block is never closed.
        {"an Allow header opens a block",
         "HTTP/1.0 200 OK\r\nAllow: GET, HEAD, OPTIONS\r\n\r\nhint\nid:a\nline1:A\nend hint\n",
         {"d0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        library_state_reset();
        RecordingHost::get().clear();
        feed_.play({{c.answer}});
        ASSERT_EQ(1, init_with(feed_.host() + "/feed.txt", "", 1));
        ASSERT_EQ(1, add("d0"));
        download_feed(StopSignal::never());
        std::vector<std::string> listed;
        {
            LibraryLock lock;
            for (int32_t i = 0; i < g_hints.count; i++) listed.push_back(g_hints.entries[i]->id);
        }
        EXPECT_EQ(c.listed, listed);
        EXPECT_EQ(std::vector<int32_t>{static_cast<int32_t>(c.listed.size())}, counts());
    }
}

// A server that accepts and never answers, tried twice or 65535 times: the
// hint moves every second all the while, and the run of tries has ended
// once its bound has passed on the clock. Each tick is a second of the
// held clock.
TEST_F(DownloadTest, ASilentServerNeverHoldsTheRotation) {
    constexpr int kBoundSeconds = kDownloadBoundMilliseconds / 1000;
    feed_.play({{}, LoopbackServer::Ending::Silent});
    clock_->hold_milliseconds();
    for (const uint32_t attempts : {2u, 65535u}) {
        SCOPED_TRACE(attempts);
        library_state_reset();
        RecordingHost::get().clear();
        const int connections = feed_.connections();
        const uint64_t began = clock_->milliseconds_now();
        ASSERT_EQ(1, init_with(feed_.host() + "/feed.txt", "", attempts, 0, 1));
        ASSERT_EQ(1, add("d0"));
        ASSERT_EQ(1, add("d1"));
        ASSERT_EQ(1, _velmora_start());
        ASSERT_TRUE(clock_->worker_sleeps_within()) << "the worker was held by its first check";
        // The first try is on the wire before the clock moves.
        for (int waited = 0; feed_.connections() == connections && waited < 10000; waited++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_LT(connections, feed_.connections());

        std::vector<uint64_t> every_second;
        for (int s = 0; s <= kBoundSeconds; s++) every_second.push_back(uint64_t(s) * 1000);
        for (int s = 1; s <= kBoundSeconds; s++) ASSERT_TRUE(clock_->advance_seconds(1)) << "held at second " << s;
        EXPECT_EQ(every_second, RecordingHost::get().shown_since(began));
        // The clock stands at the bound: the run ends there.
        EXPECT_TRUE(clock_->wait_until_live_threads(1)) << "the run of tries outlasts its bound";
        EXPECT_GE(attempts, static_cast<uint32_t>(feed_.connections() - connections));
        // The next tick drops the failed run and its file.
        ASSERT_TRUE(clock_->advance_seconds(1));
        EXPECT_EQ(0, temp_.files());
        EXPECT_TRUE(counts().empty());
        EXPECT_EQ(DAYS_NO_DATE, last_download_days());
        _velmora_close();
        EXPECT_EQ(0, clock_->live_threads());
    }
}

// Servers and addresses that would hold a download for ever, or for 65535
// tries: close stops it within a fraction of a second and nothing of it
// stays behind.
TEST_F(DownloadTest, CloseCutsAHeldDownloadShort) {
    using Ending = LoopbackServer::Ending;
    BlackHole black_hole;
    ASSERT_TRUE(black_hole.ok());
    const std::string refused = refusing_host();
    struct Case {
        const char *name;
        LoopbackServer::Answer answer;
        std::string host;  // empty: the feed server
        uint32_t attempts;
    };
    const Case cases[] = {
        // Slow enough to stay far below the size limit.
        {"an endless stream", {{ok("hint\n"), std::string(2048, 'x')}, Ending::Endless, 5}, "", 1},
        // A byte more often than the silence limit: no receive ever times out.
        {"a drip", {{ok("")}, Ending::Drip, 300}, "", 1},
        {"a silent server, tried 65535 times", {{}, Ending::Silent}, "", 65535},
        {"a refused connect, tried 65535 times", {}, refused, 65535},
        {"a black-holed connect, tried 65535 times", {}, black_hole.host(), 65535},
    };
    const HttpLimits drip_outlasts_silence = {500, kHttpLimits.deadline_milliseconds, kHttpLimits.answer_bytes};
    TestPlatform::use_fetch_limits(&drip_outlasts_silence);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        library_state_reset();
        RecordingHost::get().clear();
        feed_.play(c.answer);
        const int connections = feed_.connections();
        const std::string host = c.host.empty() ? feed_.host() : c.host;
        ASSERT_EQ(1, init_with(host + "/feed.txt", "", c.attempts));
        ASSERT_EQ(1, add("d0"));
        ASSERT_EQ(1, _velmora_start());
        // Well into the download before the host closes.
        for (int waited = 0; c.host.empty() && feed_.connections() == connections && waited < 5000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));

        const auto started = std::chrono::steady_clock::now();
        _velmora_close();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        EXPECT_EQ(0, clock_->live_threads());
        EXPECT_TRUE(clock_->wait_until_detached_threads_end());
        EXPECT_EQ(0, temp_.files());
        EXPECT_TRUE(counts().empty());
        // A failed try: no date, in memory or stored.
        EXPECT_EQ(DAYS_NO_DATE, last_download_days());
        load_last_download_date();
        EXPECT_EQ(DAYS_NO_DATE, last_download_days());
    }
    TestPlatform::use_fetch_limits(nullptr);
}

}  // namespace
