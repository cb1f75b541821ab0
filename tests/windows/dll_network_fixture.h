// The real DLL against a feed server and a report script on loopback port 80:
// the servers, the Wine registry and temporary directory as a test sees them.
#ifndef VELMORA_DLL_NETWORK_FIXTURE_H
#define VELMORA_DLL_NETWORK_FIXTURE_H

#include <string>
#include <vector>

#include "dll_fixture.h"
#include "loopback_server.h"

// Lets a test follow a download from outside the library: through the requests the servers
// received, the count callback, and the registry values and temporary files left behind. A test
// scripts the servers with play, calls init, add and start, then usually waits for a count before
// it reads the results. The counts sit in globals because the callback takes no context argument,
// so SetUp has to clear them.
inline const char kApplication[] = "DllNetwork";
inline const char kApplicationKey[] = "Software\\Carrowind\\Velmora\\DllNetwork";

inline std::string ok(const std::string &body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body; }

inline std::mutex counted_mutex;
// Pairs a reported count with the id of the thread that called back; guarded by counted_mutex, as
// the worker writes while the host thread polls.
inline std::vector<std::pair<int32_t, DWORD>> counted;

inline void VELMORA_CALLBACK record_count(int32_t count) {
    std::lock_guard<std::mutex> lock(counted_mutex);
    counted.push_back({count, GetCurrentThreadId()});
}

inline std::vector<std::pair<int32_t, DWORD>> counts_so_far() {
    std::lock_guard<std::mutex> lock(counted_mutex);
    return counted;
}

// Polls for up to ten seconds (200 times 50 ms); the last look also catches a count that arrived
// during the final sleep.
inline bool wait_for_count() {
    for (int i = 0; i < 200 && counts_so_far().empty(); i++) Sleep(50);
    return !counts_so_far().empty();
}

inline std::vector<std::string> request_lines(const LoopbackServer &server) {
    std::vector<std::string> lines;
    for (const std::string &request : server.requests()) lines.push_back(request.substr(0, request.find('\r')));
    return lines;
}

inline int qel_files() {
    char directory[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(directory) + "qel*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    // The search handle already holds a first match, so it is counted before FindNextFileA is
    // asked for more.
    do count++;
    while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

inline bool key_exists(const std::string &path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

inline DWORD dword_value(const std::string &path, const char *name) {
    // 0xdeadbeef stays in place when the key or the value is missing, so callers can test for
    // absence.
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
        // The base closes and unloads first, so no worker can write the key again after it is
        // deleted.
        DllTest::TearDown();
        RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);
    }
    // Hides the base init, whose first argument is the update interval: init(2) here means two
    // attempts, with update fixed at 10.
    int32_t init(uint32_t attempts, const std::string &backup = "",
                 VelmoraDisplayCallback display = record_display) {
        const std::string url = feed_.host() + "/feed.txt";
        const std::string cgi = cgi_.host() + "/report.cgi";
        return api_.init(kApplication, 10, 0, cgi.c_str(), url.c_str(), backup.empty() ? nullptr : backup.c_str(),
                         attempts, 0, 0, nullptr, display, record_count);
    }
    std::string feed() const {
        // The update of 20 differs from the 10 that init passes, so a stored 20 must have come
        // from the feed.
        return "options\nupdate:20\nattempts:2\nurl:" + feed_.host() + "/feed.txt\ncgi:" + cgi_.host() +
               "/report.cgi\nend options\n"
               "hint\nid:spring sale\nline1:Spring sale\nurl:file:///not/a/page\nend hint\n";
    }

    // Close during a download that would hold it for ever: the download in
    // progress ends at once, and nothing of it stays behind. One load each,
    // since a closed library starts no second worker.
    void close_during(const LoopbackServer::Answer &answer, uint32_t attempts) {
        feed_.play(answer);
        ASSERT_EQ(1, init(attempts));
        ASSERT_EQ(1, add("d0"));
        ASSERT_EQ(1, api_.start());
        for (int i = 0; i < 200 && feed_.connections() == 0; i++) Sleep(10);
        ASSERT_EQ(1, feed_.connections());
        Sleep(700);

        const DWORD started = GetTickCount();
        api_.close();
        // Unsigned subtraction keeps the elapsed time right even if the tick count wraps in
        // between.
        EXPECT_LT(GetTickCount() - started, 1000u);
        EXPECT_TRUE(counts_so_far().empty());
        EXPECT_EQ(qel_before_, qel_files());
        // The sentinel shows that no download day was stored for the interrupted download.
        EXPECT_EQ(0xdeadbeefu, dword_value(kApplicationKey, "last_download_day"));
    }

    LoopbackServer feed_;
    LoopbackServer backup_;
    LoopbackServer cgi_;
    int qel_before_ = 0;
};

#endif  // VELMORA_DLL_NETWORK_FIXTURE_H
