// The real DLL against a feed server and a report script on loopback port 80,
// under Wine's own sockets, registry and temporary directory.
#include <ctime>
#include <string>

#include "dll_network_fixture.h"

namespace {

TEST_F(DllNetworkTest, TheWorkerFetchesTheFeedIntoTheRegistryAndTheList) {
    feed_.play({{ok(feed())}});
    ASSERT_EQ(1, init(2));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, add("d1"));
    ASSERT_EQ(1, api_.start());
    ASSERT_TRUE(wait_for_count());

    EXPECT_EQ(std::vector<std::string>{"GET /feed.txt?app=DllNetwork HTTP/1.0"}, request_lines(feed_));
    ASSERT_TRUE(cgi_.wait_until_ended(1));
    EXPECT_EQ(std::vector<std::string>{"GET /report.cgi?id=0&app=DllNetwork&action=primary HTTP/1.0"},
              request_lines(cgi_));
    const auto counts = counts_so_far();
    ASSERT_EQ(1u, counts.size());
    EXPECT_EQ(3, counts[0].first);
    EXPECT_NE(host_thread, counts[0].second);  // the worker's thread
    EXPECT_EQ(3, api_.counthints());
    EXPECT_EQ(20u, dword_value(kApplicationKey, "opt_update"));
    EXPECT_EQ(2u, dword_value(kApplicationKey, "opt_attempts"));
    EXPECT_TRUE(key_exists(std::string(kApplicationKey) + "\\spring sale"));
    // Today as the C runtime's local time gives it, which is the library's
    // calendar; the system's own clock may keep another zone (a TZ variable
    // that the runtime reads its own way).
    const time_t now = time(nullptr);
    const struct tm *today = localtime(&now);
    ASSERT_NE(nullptr, today);
    EXPECT_EQ(static_cast<DWORD>(today->tm_mday), dword_value(kApplicationKey, "last_download_day"));

    // The click reports the encoded id; a file address is not opened.
    for (int i = 0; i < 3; i++) api_.selecthint(-2, 0, 0);
    char line1[VELMORA_TEXT_BYTES], line2[VELMORA_TEXT_BYTES];
    ASSERT_EQ(1, api_.gethint(line1, line2));
    ASSERT_STREQ("Spring sale", line1);
    EXPECT_EQ(1, api_.hintclick());
    ASSERT_TRUE(cgi_.wait_until_ended(2));
    EXPECT_EQ("GET /report.cgi?id=spring%20sale&app=DllNetwork&action=hint HTTP/1.0", request_lines(cgi_)[1]);
    api_.close();
    EXPECT_EQ(qel_before_, qel_files());
}

// A primary that fails every try gives way to the backup: with an error
// page, and with an answer that began "200 OK" and was then reset (under
// Wine's sockets as on Windows). No "primary" report, nothing of the
// primary's answer stored.
TEST_F(DllNetworkTest, AFailingPrimaryFallsBackToTheBackup) {
    const std::string cut_feed = "hint\nid:cut short\nline1:Cut short\nend hint\n";
    const struct {
        const char *name;
        LoopbackServer::Answer primary;
    } cases[] = {
        {"not found", {{"HTTP/1.0 404 Not Found\r\n\r\n" + cut_feed}}},
        {"reset after 200 OK", {{ok(cut_feed)}, LoopbackServer::Ending::Reset}},
    };
    backup_.play({{ok(feed())}});
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) reload();
        first = false;
        RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);
        {
            std::lock_guard<std::mutex> lock(counted_mutex);
            counted.clear();
        }
        const size_t primary_tries = feed_.requests().size();
        const size_t backup_tries = backup_.requests().size();
        const size_t reports = cgi_.requests().size();
        feed_.play(c.primary);
        ASSERT_EQ(1, init(3, backup_.host() + "/backup.txt"));
        ASSERT_EQ(1, add("d0"));
        ASSERT_EQ(1, api_.start());
        ASSERT_TRUE(wait_for_count());
        EXPECT_EQ(primary_tries + 3, feed_.requests().size());
        ASSERT_EQ(backup_tries + 1, backup_.requests().size());
        EXPECT_EQ("GET /backup.txt?app=DllNetwork HTTP/1.0", request_lines(backup_).back());
        ASSERT_TRUE(cgi_.wait_until_ended(static_cast<int>(reports) + 1));
        ASSERT_EQ(reports + 1, cgi_.requests().size());
        EXPECT_EQ("GET /report.cgi?id=0&app=DllNetwork&action=backup HTTP/1.0", request_lines(cgi_).back());
        EXPECT_FALSE(key_exists(std::string(kApplicationKey) + "\\cut short"));
        EXPECT_TRUE(key_exists(std::string(kApplicationKey) + "\\spring sale"));
        EXPECT_EQ(2, counts_so_far()[0].first);  // d0 and the backup's hint
        api_.close();
        EXPECT_EQ(qel_before_, qel_files());
    }
}

// Blanks and '&' in the application name and a blank in the feed's path
// reach the servers encoded, each request line one that they can read.
TEST_F(DllNetworkTest, RequestLinesCarryNamesAndPathsEncoded) {
    const char application[] = "Demo App & Co";
    const std::string key = "Software\\Carrowind\\Velmora\\Demo App & Co";
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    feed_.play({{ok("")}});
    const std::string url = feed_.host() + "/my feeds/feed.txt";
    const std::string cgi = cgi_.host() + "/report.cgi";
    ASSERT_EQ(1, api_.init(application, 10, 0, cgi.c_str(), url.c_str(), nullptr, 1, 0, 0, nullptr, record_display,
                           record_count));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, api_.start());
    ASSERT_TRUE(wait_for_count());
    EXPECT_EQ(std::vector<std::string>{"GET /my%20feeds/feed.txt?app=Demo%20App%20%26%20Co HTTP/1.0"},
              request_lines(feed_));
    ASSERT_TRUE(cgi_.wait_until_ended(1));
    EXPECT_EQ(std::vector<std::string>{"GET /report.cgi?id=0&app=Demo%20App%20%26%20Co&action=primary HTTP/1.0"},
              request_lines(cgi_));
    api_.close();
    EXPECT_TRUE(key_exists(key));  // the registry keeps the name as given
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

// The host closes from the display that follows the download: nothing is
// called after that callback, and the ending worker empties the list.
TEST_F(DllNetworkTest, CloseFromTheDisplayAfterTheDownload) {
    worker_closes = 0;
    feed_.play({{ok(feed())}});
    ASSERT_EQ(1, init(1, "", close_from_worker));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, api_.start());
    ASSERT_TRUE(wait_for_shown(2));
    EXPECT_TRUE(wait_until_list_released());
    EXPECT_EQ(1, worker_closes.load());
    Sleep(1200);
    EXPECT_TRUE(counts_so_far().empty());
    EXPECT_EQ(2u, shown_so_far().size());
    EXPECT_EQ(qel_before_, qel_files());
}

TEST_F(DllNetworkTest, CloseCutsAnEndlessStreamShort) {
    close_during({{ok("hint\n"), std::string(2048, 'x')}, LoopbackServer::Ending::Endless, 5}, 1);
}

TEST_F(DllNetworkTest, CloseEndsARunOf65535TriesOnASilentServer) {
    close_during({{}, LoopbackServer::Ending::Silent}, 65535);
}

}  // namespace
