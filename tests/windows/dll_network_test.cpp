// The real DLL against a feed server and a report script on loopback port 80,
// under Wine's own sockets, registry and temporary directory.
#include <ctime>
#include <string>

#include "dll_fixture.h"
#include "loopback_server.h"

namespace {

const char kApplication[] = "DllNetwork";
const char kApplicationKey[] = "Software\\Carrowind\\Velmora\\DllNetwork";

std::string ok(const std::string &body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body; }

std::mutex counted_mutex;
std::vector<std::pair<int32_t, DWORD>> counted;

void VELMORA_CALLBACK record_count(int32_t count) {
    std::lock_guard<std::mutex> lock(counted_mutex);
    counted.push_back({count, GetCurrentThreadId()});
}

std::vector<std::pair<int32_t, DWORD>> counts_so_far() {
    std::lock_guard<std::mutex> lock(counted_mutex);
    return counted;
}

bool wait_for_count() {
    for (int i = 0; i < 200 && counts_so_far().empty(); i++) Sleep(50);
    return !counts_so_far().empty();
}

std::vector<std::string> request_lines(const LoopbackServer &server) {
    std::vector<std::string> lines;
    for (const std::string &request : server.requests()) lines.push_back(request.substr(0, request.find('\r')));
    return lines;
}

int qel_files() {
    char directory[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(directory) + "qel*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    do count++;
    while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

bool key_exists(const std::string &path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

DWORD dword_value(const std::string &path, const char *name) {
    DWORD value = 0xdeadbeef, size = sizeof value, type = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
    RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(key);
    return value;
}

class DllNetworkTest : public DllTest {
protected:
    void SetUp() override {
        DllTest::SetUp();
        RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);
        std::lock_guard<std::mutex> lock(counted_mutex);
        counted.clear();
        ASSERT_TRUE(feed_.ok() && backup_.ok() && cgi_.ok());
        cgi_.play({{ok("thanks")}});
        qel_before_ = qel_files();
    }
    void TearDown() override {
        DllTest::TearDown();
        RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);
    }
    int32_t init(uint32_t attempts, const std::string &backup = "",
                 VelmoraDisplayCallback display = record_display) {
        const std::string url = feed_.host() + "/feed.txt";
        const std::string cgi = cgi_.host() + "/report.cgi";
        return api_.init(kApplication, 10, 0, cgi.c_str(), url.c_str(), backup.empty() ? nullptr : backup.c_str(),
                         attempts, 0, 0, nullptr, display, record_count);
    }
    std::string feed() const {
        return "options\nupdate:20\nattempts:2\nurl:" + feed_.host() + "/feed.txt\ncgi:" + cgi_.host() +
               "/report.cgi\nend options\n"
               "hint\nid:spring sale\nline1:Spring sale\nurl:file:///not/a/page\nend hint\n";
    }

    void close_during(const LoopbackServer::Answer &answer, uint32_t attempts);

    LoopbackServer feed_;
    LoopbackServer backup_;
    LoopbackServer cgi_;
    int qel_before_ = 0;
};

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

TEST_F(DllNetworkTest, AFailingPrimaryFallsBackToTheBackup) {
    feed_.play({{"HTTP/1.0 404 Not Found\r\n\r\n"}});
    backup_.play({{ok(feed())}});
    ASSERT_EQ(1, init(3, backup_.host() + "/backup.txt"));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, api_.start());
    ASSERT_TRUE(wait_for_count());
    EXPECT_EQ(3u, feed_.requests().size());
    EXPECT_EQ(std::vector<std::string>{"GET /backup.txt?app=DllNetwork HTTP/1.0"}, request_lines(backup_));
    ASSERT_TRUE(cgi_.wait_until_ended(1));
    EXPECT_EQ(std::vector<std::string>{"GET /report.cgi?id=0&app=DllNetwork&action=backup HTTP/1.0"},
              request_lines(cgi_));
    api_.close();
    EXPECT_EQ(qel_before_, qel_files());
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

// Close during a download that would hold it for ever: the download in
// progress ends at once, and nothing of it stays behind. One load each,
// since a closed library starts no second worker.
void DllNetworkTest::close_during(const LoopbackServer::Answer &answer, uint32_t attempts) {
    feed_.play(answer);
    ASSERT_EQ(1, init(attempts));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, api_.start());
    for (int i = 0; i < 200 && feed_.connections() == 0; i++) Sleep(10);
    ASSERT_EQ(1, feed_.connections());
    Sleep(700);

    const DWORD started = GetTickCount();
    api_.close();
    EXPECT_LT(GetTickCount() - started, 1000u);
    EXPECT_TRUE(counts_so_far().empty());
    EXPECT_EQ(qel_before_, qel_files());
    EXPECT_EQ(0xdeadbeefu, dword_value(kApplicationKey, "last_download_day"));
}

TEST_F(DllNetworkTest, CloseCutsAnEndlessStreamShort) {
    close_during({{ok("hint\n"), std::string(2048, 'x')}, LoopbackServer::Ending::Endless, 5}, 1);
}

TEST_F(DllNetworkTest, CloseEndsARunOf65535TriesOnASilentServer) {
    close_during({{}, LoopbackServer::Ending::Silent}, 65535);
}

}  // namespace
