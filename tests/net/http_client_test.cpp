#include "net/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fake_modules.h"
#include "loopback_server.h"
#include "test_platform.h"

namespace {

using Answer = LoopbackServer::Answer;
using Ending = LoopbackServer::Ending;

// The shortest accepted answer used here: 17 bytes of status line, 26 of header and 2 for the
// empty line, 45 in all. The tests expect this count even though there is no body.
const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    // The search goes on behind the inserted text. With LF replaced by CR LF the new text holds an
    // LF itself, and a search from the same place would never end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string concatenated(const std::vector<std::string> &chunks) {
    std::string all;
    for (const std::string &chunk : chunks) all += chunk;
    return all;
}

// The file is written in text mode: on Windows every LF went out as CR LF.
std::string as_written(const std::string &received) {
#if defined(_WIN32)
    // A CR that was received stays as it is, so a received CR LF lies on disk as CR CR LF.
    return replace_all(received, "\n", "\r\n");
#else
    return received;
#endif
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_ = &TestPlatform::install();
        char directory[512];
        // The directory and file come from the default platform, so a real file exists whatever
        // the test platform is scripted to do.
        ASSERT_NE(0u, default_platform().temp_directory(directory, sizeof directory));
        directory_ = directory;
        char name[1024];
        ASSERT_TRUE(default_platform().temp_file_create(directory, "vht", name, sizeof name));
        file_ = name;
    }
    void TearDown() override {
        // Limits set by a test are taken back here, so that they don't carry over into the next
        // one.
        TestPlatform::use_fetch_limits(nullptr);
        // A lookup thread holds a module until it ends, so the count of held modules means
        // something only after this wait.
        EXPECT_TRUE(platform_->wait_until_detached_threads_end()) << "a lookup thread still runs";
        EXPECT_EQ(0, platform_->modules_held()) << "a module was not freed";
        remove(file_.c_str());
        TestPlatform::uninstall();
    }

    // The file's bytes, as they lie on disk; "<missing>" when it is not there.
    std::string file_bytes() const {
        // Opened in binary mode, as text mode on Windows would turn CR LF back into LF and hide
        // what the download wrote.
        FILE *file = fopen(file_.c_str(), "rb");
        if (!file) return "<missing>";
        std::string bytes;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
        fclose(file);
        return bytes;
    }
    void write_file(const std::string &bytes) {
        // Binary again, so that the marker text written before a fetch reads back unchanged if the
        // download never opens the file.
        FILE *file = fopen(file_.c_str(), "wb");
        ASSERT_NE(nullptr, file);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
    int32_t get(const std::string &url) { return http_get_file(url.c_str(), file_.c_str(), StopSignal::never()); }

    TestPlatform *platform_ = nullptr;
    std::string directory_;
    std::string file_;
};

// --- against a server on loopback, through the system's own wsock32 ---

class HttpServerTest : public HttpClientTest {
protected:
    void SetUp() override {
        HttpClientTest::SetUp();
        ASSERT_TRUE(server_.ok()) << server_.error();
    }
    // The url with {host} standing for the server's address.
    std::string url(const std::string &pattern) const { return replace_all(pattern, "{host}", server_.host()); }

    LoopbackServer server_;
};

TEST_F(HttpServerTest, SendsExactlyTheRequestBytesOnPort80) {
    struct Case {
        const char *url;
        const char *request;
    };
    // The last two rows show the encoding: a space becomes %20, the byte E9 becomes %E9 and a tab
    // %09, while a %20 already in the url is not encoded a second time.
    const Case cases[] = {
        {"http://{host}", "GET / HTTP/1.0\r\nReferer: zorvu\r\nHost: {host}\n\r\n"},
        {"http://{host}/", "GET / HTTP/1.0\r\nReferer: zorvu\r\nHost: {host}\n\r\n"},
        {"http://{host}/dir/feed.cgi?app=Demo",
         "GET /dir/feed.cgi?app=Demo HTTP/1.0\r\nReferer: zorvu\r\nHost: {host}\n\r\n"},
        {"http://{host}//two/slashes", "GET //two/slashes HTTP/1.0\r\nReferer: zorvu\r\nHost: {host}\n\r\n"},
        // Without the scheme: the host starts at the first character.
        {"{host}/plain/feed.txt", "GET /plain/feed.txt HTTP/1.0\r\nReferer: zorvu\r\nHost: {host}\n\r\n"},
        {"{host}", "GET / HTTP/1.0\r\nReferer: zorvu\r\nHost: {host}\n\r\n"},
        // What would break the request line is encoded; the url's own '%',
        // '&', '#' and '+' stay.
        {"http://{host}/my feeds/x.txt?app=Demo%20App&v=1+2#top",
         "GET /my%20feeds/x.txt?app=Demo%20App&v=1+2#top HTTP/1.0\r\nReferer: zorvu\r\nHost: {host}\n\r\n"},
        {"http://{host}/caf\xe9\t.txt", "GET /caf%E9%09.txt HTTP/1.0\r\nReferer: zorvu\r\nHost: {host}\n\r\n"},
    };
    server_.play({{kOk}, Ending::Close});
    size_t fetches = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(static_cast<int32_t>(strlen(kOk)), get(url(c.url)));
        fetches++;
        const std::vector<std::string> requests = server_.requests();
        // The server keeps the requests of the whole test, so the number must grow by one per
        // fetch before the last one is compared.
        ASSERT_EQ(fetches, requests.size());
        EXPECT_EQ(url(c.request), requests.back());
    }
    // One load and one free for each of the eight fetches; the module is not kept between calls.
    EXPECT_EQ(static_cast<int>(fetches), platform_->module_loads("wsock32"));
    EXPECT_EQ(static_cast<int>(fetches), platform_->module_frees("wsock32"));
}

TEST_F(HttpServerTest, ResultAndFileForEachAnswer) {
    struct Case {
        const char *name;
        Answer answer;
        bool accepted;  // else -2
    };
    // More than two receives of 2048 bytes (2 * 2048 = 4096), so the body cannot arrive in a
    // single one.
    const std::string body(5000, 'b');
    // The row with the split status line depends on its two chunks being received apart: joined in
    // one receive, they would hold both texts and be accepted.
    const Case cases[] = {
        // The count includes the status line and the headers.
        {"status and headers only", {{kOk}, Ending::Close}, true},
        {"body in several chunks", {{kOk, "first part\n", body, "last part\n"}, Ending::Close}, true},
        {"not found", {{"HTTP/1.0 404 Not Found\r\n\r\nno such feed\n"}, Ending::Close}, false},
        {"status line split over two chunks", {{"HTTP/1.0 20", "0 OK\r\n\r\nfeed\n"}, Ending::Close}, false},
        {"both texts only in a later chunk",
         {{"HTTP/1.0 302 Found\r\n\r\n", "the body says HTTP 200 OK\n"}, Ending::Close},
         true},
        {"close without a byte", {{}, Ending::Close}, false},
        {"reset in the middle of the body", {{kOk, "half of the bo"}, Ending::Reset}, false},
        {"carriage returns and 0x1A kept",
         {{std::string(kOk) + "line\r\nctrl-z \x1a here\r\n"}, Ending::Close},
         true},
        {"allow header before the feed",
         {{"HTTP/1.1 200 OK\r\nAllow: GET, HEAD, OPTIONS\r\n\r\n[hint]\n"}, Ending::Close},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server_.play(c.answer);
        const std::string sent = concatenated(c.answer.chunks);
        const int32_t result = get(server_.url("/feed"));
        if (c.accepted) {
            EXPECT_EQ(static_cast<int32_t>(sent.size()), result);
        } else {
            EXPECT_EQ(kHttpNotAccepted, result);
        }
        // Whatever arrived is in the file, accepted or not; after a reset
        // some of it may be lost on the way.
        if (c.answer.ending == Ending::Close) EXPECT_EQ(as_written(sent), file_bytes());
    }
}

TEST_F(HttpServerTest, ASilentServerTimesOut) {
    const struct {
        const char *name;
        std::vector<std::string> chunks;
    } cases[] = {
        {"silent from the start", {}},
        {"silent after an accepted status", {kOk}},
    };
    // Only the silence limit is shortened, to 300 ms; the deadline and the size keep their
    // defaults, so they are not what ends these fetches early.
    const HttpLimits short_silence = {300, kHttpLimits.deadline_milliseconds, kHttpLimits.answer_bytes};
    TestPlatform::use_fetch_limits(&short_silence);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server_.play({c.chunks, Ending::Silent});
        const auto started = std::chrono::steady_clock::now();
        // A status that was already accepted does not help: the answer has no proper end, so the
        // fetch fails all the same.
        EXPECT_EQ(kHttpNotAccepted, get(server_.url("/feed")));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

// Servers that would hold a fetch for ever: each one meets the limit that is
// meant for it, and a stop request ends any of them at once.
TEST_F(HttpServerTest, EveryServerMeetsALimitOrTheStopSignal) {
    BlackHole black_hole;
    ASSERT_TRUE(black_hole.ok());
    struct Case {
        const char *name;
        Answer answer;
        std::string url;
        // A connect that never completes gives the code for no connection; the other three are
        // connected by then, and give the code for an answer not accepted.
        int32_t limited;  // the result when the limits end the fetch
    };
    const Case cases[] = {
        {"silent", {{kOk}, Ending::Silent}, server_.url("/feed"), kHttpNotAccepted},
        {"dripping", {{kOk}, Ending::Drip, 50}, server_.url("/feed"), kHttpNotAccepted},
        {"endless", {{kOk, std::string(2048, 'x')}, Ending::Endless}, server_.url("/feed"), kHttpNotAccepted},
        {"black-holed connect", {}, black_hole.url("/feed"), kHttpNoConnection},
    };
    // Silence 400 ms, the whole fetch 1.5 s, at most 1 MiB.
    const HttpLimits short_limits = {400, 1500, 1u << 20};
    TestPlatform::use_fetch_limits(&short_limits);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server_.play(c.answer);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(c.limited, get(c.url));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

        // With the default limits only the stop ends it.
        TestPlatform::use_fetch_limits(nullptr);
        std::atomic<int32_t> stop{0};
        // The default limits have to outlast these 300 ms, the size limit included, or the endless
        // server would give another result than kHttpStopped.
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = 1;
        });
        started = std::chrono::steady_clock::now();
        EXPECT_EQ(kHttpStopped, http_get_file(c.url.c_str(), file_.c_str(), StopSignal(&stop)));
        const auto took = std::chrono::steady_clock::now() - started;
        // The thread writes to stop, a local of this pass, so it must have ended before the pass
        // does.
        stopper.join();
        // Measured from the start of the fetch: 300 ms until the stop is set, which leaves about
        // 1.7 s for the fetch to notice it.
        EXPECT_LT(took, std::chrono::seconds(2));
        // The next server is first tried under the short limits again.
        TestPlatform::use_fetch_limits(&short_limits);
    }
}

TEST_F(HttpServerTest, AnAnswerAtTheSizeLimitPassesAndOneByteMoreFails) {
    const std::string answer = std::string(kOk) + std::string(10000, 'x');
    server_.play({{answer}, Ending::Close});
    // The answer has 45 + 10000 = 10045 bytes. A limit of 10045 lets it pass; with 10044 the last
    // byte is one too many and the whole fetch fails.
    for (uint32_t limit : {static_cast<uint32_t>(answer.size()), static_cast<uint32_t>(answer.size() - 1)}) {
        SCOPED_TRACE(limit);
        const HttpLimits limits = {kHttpLimits.silence_milliseconds, kHttpLimits.deadline_milliseconds, limit};
        TestPlatform::use_fetch_limits(&limits);
        EXPECT_EQ(limit == answer.size() ? static_cast<int32_t>(answer.size()) : kHttpNotAccepted,
                  get(server_.url("/feed")));
    }
}

TEST_F(HttpServerTest, ARefusedConnectFailsWithMinus5) {
    // With a stop to watch, the host is looked up on a thread of its own, without one in the
    // caller's thread; the refusal must read the same in both.
    for (bool watched : {false, true}) {
        SCOPED_TRACE(watched);
        std::atomic<int32_t> stop{0};
        const std::string url = "http://" + refusing_host() + "/feed";
        EXPECT_EQ(kHttpNoConnection,
                  http_get_file(url.c_str(), file_.c_str(), watched ? StopSignal(&stop) : StopSignal::never()));
    }
}

TEST_F(HttpServerTest, AFileThatCannotBeOpenedFailsAfterTheRequestWentOut) {
    server_.play({{kOk}, Ending::Close});
    // The directory does not exist, so opening the file fails. The file is opened after the
    // request is sent, which is why the server still sees one.
    const std::string unopenable = directory_ + "no-such-directory-vht/feed.txt";
    EXPECT_EQ(kHttpNoFile, http_get_file(server_.url("/feed").c_str(), unopenable.c_str(), StopSignal::never()));
    // The server handles the connection on its own time; its list of requests is read only once
    // that connection has ended.
    EXPECT_TRUE(server_.wait_until_ended(1));
    EXPECT_EQ(1u, server_.requests().size());
}

#if !defined(_WIN32)
TEST_F(HttpServerTest, AFullDeviceIsAShortWrite) {
    // Linux lets /dev/full be opened, but a write to it fails as if the disk were full.
    FILE *probe = fopen("/dev/full", "w");
    if (!probe) GTEST_SKIP() << "no /dev/full";
    fclose(probe);
    // Larger than the stream's buffer, the write itself fails; smaller, only
    // the close finds out.
    for (size_t body : {size_t{64 * 1024}, size_t{10}}) {
        SCOPED_TRACE(body);
        server_.play({{std::string(kOk) + std::string(body, 'x')}, Ending::Close});
        EXPECT_EQ(kHttpShortWrite, http_get_file(server_.url("/feed").c_str(), "/dev/full", StopSignal::never()));
    }
}
#endif

TEST_F(HttpServerTest, HostsThatCannotBeResolvedNeverConnect) {
    const char *const urls[] = {
        "http://{host}:8080/feed",   // the port stays part of the name
        "http://{host}?app=Demo",    // so does a query right after the host
        "HTTP://{host}/feed",        // the scheme is case-sensitive: the host is "HTTP:"
        "http:///feed",              // empty host
        "http://",
        "",
    };
    server_.play({{kOk}, Ending::Close});
    // A marker for the check after the loop: opening the file for writing would have emptied it,
    // even if nothing was then written.
    write_file("earlier");
    for (const char *pattern : urls) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(kHttpNoHost, get(url(pattern)));
    }
    EXPECT_EQ("earlier", file_bytes());  // never opened
    // Nothing should come, so this waits 200 ms for a connection that might still be on its way
    // before the count is taken as final.
    EXPECT_FALSE(server_.wait_until_ended(1, 200));
    EXPECT_EQ(0, server_.connections());
}

TEST_F(HttpServerTest, TextsThatDoNotFitAreNeverCutAndSent) {
    // GET <path> HTTP/1.0\r\nReferer: zorvu\r\nHost: <host>\n\r\n
    const size_t fixed = strlen("GET ") + strlen(" HTTP/1.0\r\nReferer: zorvu\r\nHost: ") + strlen("\n\r\n");
    // The fixed text has 40 bytes, so with a host of nine characters this is 399 - 40 - 9 = 350.
    // It counts the whole path with its slash; a slash plus this many letters is one too long and
    // makes 400.
    const size_t path_for_399 = 399 - fixed - server_.host().size();
    server_.play({{kOk}, Ending::Close});

    write_file("earlier");
    EXPECT_EQ(kHttpNoHost, get("http://" + std::string(200, 'h') + "/feed"));
    EXPECT_EQ(kHttpNotAccepted, get(server_.url("/" + std::string(path_for_399, 'p'))));
    EXPECT_EQ(kHttpNotAccepted, get(server_.url("/" + std::string(3000, 'p'))));
    EXPECT_EQ("earlier", file_bytes());  // not opened either
    EXPECT_FALSE(server_.wait_until_ended(1, 200));
    EXPECT_EQ(0, server_.connections());

    // One character less fits exactly.
    EXPECT_LT(0, get(server_.url("/" + std::string(path_for_399 - 1, 'p'))));
    ASSERT_EQ(1u, server_.requests().size());
    EXPECT_EQ(399u, server_.requests()[0].size());
}

// --- through a scripted wsock32 ---

const std::vector<std::string> kEntryOrder = {
    "WSAStartup", "gethostbyname", "WSACleanup", "socket", "connect",    "closesocket",    "send",
    "recv",       "htons",         "ioctlsocket", "select", "getsockopt", "WSAGetLastError"};

TEST_F(HttpClientTest, LooksUpEveryEntryAndReleasesInOrder) {
    FakeWinsock &w = script_fake_winsock();
    w.chunks = {kOk, "body\n"};
    // 45 bytes of status and header plus the 5 of the body line.
    EXPECT_EQ(static_cast<int32_t>(strlen(kOk) + 5), get("http://feeds.test/hints.txt"));

    // Fixes the order in which the entries are looked up; the test of missing entries relies on
    // the same list.
    EXPECT_EQ(kEntryOrder, platform_->entries_asked("wsock32"));
    // Bytes that are there are taken without a wait; the empty send after
    // the close asks whether it was a reset.
    const std::vector<std::string> calls = {"WSAStartup", "gethostbyname", "socket", "ioctlsocket", "htons",
                                            "connect",    "send",          "recv",   "recv",        "recv",
                                            "send",       "closesocket",   "WSACleanup"};
    EXPECT_EQ(calls, w.calls);
    EXPECT_TRUE(w.non_blocking);
    EXPECT_EQ(0, w.frees_at_cleanup) << "the module is freed after WSACleanup";
    EXPECT_EQ(1, platform_->module_frees("wsock32"));
    EXPECT_EQ(0, w.open_sockets);
    // Version 1.1 of Windows Sockets, with the major number in the low byte and the minor in the
    // high one.
    EXPECT_EQ(0x0101, w.startup_version);
    EXPECT_EQ(std::vector<std::string>{"feeds.test"}, w.names);

    // AF_INET, port 80 in network byte order, the resolved address.
    EXPECT_EQ(16, w.connect_bytes);
    EXPECT_EQ(2, w.connected_to.family);
    // Looks at the port as single bytes, so the check does not depend on the machine's byte order.
    // Port 80 is 0x0050, which goes out as 0 and then 80.
    const uint8_t *port = reinterpret_cast<const uint8_t *>(&w.connected_to.port);
    EXPECT_EQ(0, port[0]);
    EXPECT_EQ(80, port[1]);
    EXPECT_EQ(0, memcmp(w.connected_to.address, w.address, 4));
    EXPECT_EQ(as_written(std::string(kOk) + "body\n"), file_bytes());
}

TEST_F(HttpClientTest, AConnectInProgressEndsAsItsPendingErrorSays) {
    for (int32_t error : {0, 10061}) {  // connected; WSAECONNREFUSED
        SCOPED_TRACE(error);
        FakeWinsock &w = script_fake_winsock();
        w.chunks = {kOk};
        // The connect does not finish at once, and its outcome is learnt from the socket's pending
        // error. Zero lets the request go out; 10061 ends the fetch before a byte is sent.
        w.connect_in_progress = true;
        w.connect_error = error;
        EXPECT_EQ(error == 0 ? static_cast<int32_t>(strlen(kOk)) : kHttpNoConnection, get("http://feeds.test/"));
        // The request, then the empty send after the close.
        EXPECT_EQ(error == 0 ? 2u : 0u, static_cast<size_t>(std::count(w.calls.begin(), w.calls.end(), "send")));
        EXPECT_EQ(0, w.open_sockets);
    }
}

TEST_F(HttpClientTest, WithoutTheModuleOrAnyEntryItFailsWithMinus8) {
    for (const std::string &missing : kEntryOrder) {
        SCOPED_TRACE(missing);
        TestPlatform::ModuleEntries entries = fake_winsock_entries();
        // Each round takes away another of the thirteen entries. The search must stop at the gap,
        // so the missing one is the last asked for, none has been called, and the module is still
        // freed.
        entries.erase(missing);
        FakeWinsock &w = script_fake_winsock(entries);
        const int frees = platform_->module_frees("wsock32");
        EXPECT_EQ(kHttpNoSocketModule, get("http://feeds.test/"));
        EXPECT_TRUE(w.calls.empty());
        EXPECT_EQ(frees + 1, platform_->module_frees("wsock32"));
        EXPECT_EQ(missing, platform_->entries_asked("wsock32").back());
    }

    platform_->hide_module("wsock32");
    EXPECT_EQ(kHttpNoSocketModule, get("http://feeds.test/"));
    script_fake_winsock();
    // Here the module is there but its first load fails, which must give the same code as a module
    // that does not exist.
    platform_->fail_call(Call::ModuleLoad, 1);
    EXPECT_EQ(kHttpNoSocketModule, get("http://feeds.test/"));
    EXPECT_TRUE(fake_winsock().calls.empty());
}

TEST_F(HttpClientTest, EachFailingStepReleasesWhatItHeld) {
    struct Case {
        const char *name;
        void (*script)(FakeWinsock &);
        int32_t result;
        std::vector<std::string> calls;
        // The file is opened, and so emptied, only after the request has been sent. The steps that
        // fail before that leave its earlier content alone.
        bool file_opened;
    };
    // Each step undoes only what has succeeded: no WSACleanup after a failed startup, no
    // closesocket without a socket, and the socket is closed before WSACleanup.
    const Case cases[] = {
        {"WSAStartup fails",
         [](FakeWinsock &w) { w.startup_result = 10091; },
         kHttpNoStartup,
         {"WSAStartup"},
         false},
        {"no host entry",
         [](FakeWinsock &w) { w.resolves = false; },
         kHttpNoHost,
         {"WSAStartup", "gethostbyname", "WSACleanup"},
         false},
        {"no socket",
         [](FakeWinsock &w) { w.socket_fails = true; },
         kHttpNoSocket,
         {"WSAStartup", "gethostbyname", "socket", "WSACleanup"},
         false},
        {"connect refused",
         [](FakeWinsock &w) { w.connect_result = kWinsockError; },
         kHttpNoConnection,
         {"WSAStartup", "gethostbyname", "socket", "ioctlsocket", "htons", "connect",
          "closesocket",
          "WSACleanup"},
         false},
        {"send fails",
         [](FakeWinsock &w) { w.send_fails = true; },
         kHttpNotAccepted,
         {"WSAStartup", "gethostbyname", "socket", "ioctlsocket", "htons", "connect", "send",
          "closesocket", "WSACleanup"},
         false},
        {"receive error after an accepted chunk",
         [](FakeWinsock &w) {
             w.chunks = {kOk};
             // The accepted status has already been written when the next receive fails. The file
             // keeps it, but the result must not be a byte count.
             w.recv_fails_at_end = true;
         },
         kHttpNotAccepted,
         {"WSAStartup", "gethostbyname", "socket", "ioctlsocket", "htons", "connect", "send", "recv", "recv",
          "closesocket", "WSACleanup"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("earlier");
        FakeWinsock &w = script_fake_winsock();
        c.script(w);
        const int frees = platform_->module_frees("wsock32");
        EXPECT_EQ(c.result, get("http://feeds.test/"));
        EXPECT_EQ(c.calls, w.calls);
        EXPECT_EQ(0, w.open_sockets);
        EXPECT_EQ(frees + 1, platform_->module_frees("wsock32"));
        // The count from before the fetch means that the module was still loaded during the
        // cleanup. The row where the startup fails has no cleanup to look at.
        if (c.calls.back() == "WSACleanup") EXPECT_EQ(frees, w.frees_at_cleanup);
        EXPECT_EQ(c.file_opened ? as_written(kOk) : "earlier", file_bytes());
    }
}

// A socket layer that reports a reset as an orderly close (Wine's, after
// its wait for a readable socket) still refuses an empty send on it.
SendFn g_fake_send = nullptr;
// A global, because the replaced entry is a plain function and has no other place for its state.
bool g_empty_send_refused = false;

int32_t PLATFORM_API send_refusing_empty(WinsockSocket socket, const char *data, int32_t bytes, int32_t flags) {
    if (bytes == 0 && g_empty_send_refused) {
        // The fake is not reached on this path, so the call is recorded here; the count of two
        // sends then holds in both rounds.
        fake_winsock().calls.push_back("send");
        fake_winsock().last_error = 10054;  // WSAECONNRESET
        return kWinsockError;
    }
    return g_fake_send(socket, data, bytes, flags);
}

TEST_F(HttpClientTest, AResetThatReadsAsACloseFailsTheFetch) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        TestPlatform::ModuleEntries entries = fake_winsock_entries();
        // The fake's own send is taken from the table before it is replaced, as the replacement
        // passes the request on to it.
        g_fake_send = reinterpret_cast<SendFn>(entries["send"]);
        g_empty_send_refused = reset;
        entries["send"] = TestPlatform::entry(send_refusing_empty);
        FakeWinsock &w = script_fake_winsock(entries);
        w.chunks = {kOk, "half of the bo"};
        const int32_t result = get("http://feeds.test/");
        // Without a reset the count is 45 + 14 = 59. With one the same bytes arrive, yet the fetch
        // fails, because the answer may have been cut short.
        EXPECT_EQ(reset ? kHttpNotAccepted : static_cast<int32_t>(strlen(kOk) + 14), result);
        // The empty send must add nothing to the request.
        EXPECT_EQ(std::string("GET / HTTP/1.0\r\nReferer: zorvu\r\nHost: feeds.test\n\r\n"), w.sent);
        EXPECT_EQ(2, std::count(w.calls.begin(), w.calls.end(), "send"));
        EXPECT_EQ(0, w.open_sockets);
    }
}

TEST_F(HttpClientTest, BothTextsMustBeInOneReceivedChunk) {
    struct Case {
        const char *name;
        std::vector<std::string> chunks;  // the fake hands out at most 2048 bytes per recv
        bool accepted;
    };
    // The zero byte row has 12 bytes with the zero after HTTP, so the search must go by length and
    // not stop there. 4 + 2038 + 6 = 2048 just fills one receive; in the row with 2042 dots 200 OK
    // ends at byte 2048 and HTTP falls into the next.
    const Case cases[] = {
        {"status line", {"HTTP/1.0 200 OK\r\n\r\n"}, true},
        {"split inside 200 OK", {"HTTP/1.0 200 O", "K\r\n\r\n"}, false},
        {"one text per chunk", {"HTTP/1.0 ", "200 OK"}, false},
        {"in any order", {"200 OK, says HTTP"}, true},
        {"a zero byte between them", {std::string("HTTP\0 200 OK", 12)}, true},
        {"a later chunk holds both", {"HTTP/1.0 500 Oops\r\n\r\n", "then HTTP 200 OK"}, true},
        {"no chunk at all", {}, false},
        {"both at the edges of a full chunk", {"HTTP" + std::string(2038, '.') + "200 OK"}, true},
        {"HTTP only past the 2048th byte", {std::string(2042, '.') + "200 OK" + "HTTP"}, false},
        {"lower case", {"http/1.0 200 ok"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script_fake_winsock().chunks = c.chunks;
        const std::string sent = concatenated(c.chunks);
        const int32_t result = get("http://feeds.test/");
        EXPECT_EQ(c.accepted ? static_cast<int32_t>(sent.size()) : kHttpNotAccepted, result);
        // A refused answer is written whole too; acceptance changes the result, not the file.
        EXPECT_EQ(as_written(sent), file_bytes());
    }
}

// Acceptance is a matter of 2048-byte chunks; the rest of an accepted
// answer may come in larger receives, and arrives whole.
TEST_F(HttpClientTest, ReceivesGrowOnlyOnceTheAnswerIsAccepted) {
    const std::string body(40000, 'x');
    FakeWinsock &w = script_fake_winsock();
    // The first chunk has HTTP without 200 OK and the second has both, so the third receive is the
    // first that may ask for more than 2048 bytes.
    w.chunks = {"HTTP/1.0 500 Oops\r\n", "HTTP 200 OK\r\n\r\n", body};
    const std::string sent = concatenated(w.chunks);
    EXPECT_EQ(static_cast<int32_t>(sent.size()), get("http://feeds.test/"));
    EXPECT_EQ(as_written(sent), file_bytes());
    ASSERT_GE(w.recv_sizes.size(), 3u);
    EXPECT_EQ(2048, w.recv_sizes[0]);
    EXPECT_EQ(2048, w.recv_sizes[1]);  // the one that accepts
    for (size_t i = 2; i < w.recv_sizes.size(); i++) EXPECT_GT(w.recv_sizes[i], 2048) << "recv " << i;
}

// A resolver that fails only after six seconds, under a fetch deadline of
// one: the fetch ends at the deadline, or at its caller's earlier limit, and
// leaves the lookup on its thread. The caller's polls move the clock, so the
// deadline is seen at the very poll that reaches it.
TEST_F(HttpClientTest, TheDeadlineCoversTheLookup) {
    constexpr uint32_t kResolverMilliseconds = 6000;
    const HttpLimits one_second = {30000, 1000, kHttpLimits.answer_bytes};
    struct Case {
        const char *name;
        bool callers_limit;  // the caller stops after 500 ms of its own
        int32_t result;
        uint64_t took;
    };
    const Case cases[] = {
        {"the fetch deadline", false, kHttpNoHost, 1000},
        {"the caller's limit first", true, kHttpStopped, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform_ = &TestPlatform::install();
        platform_->hang_system_resolver();
        TestPlatform::use_fetch_limits(&one_second);
        platform_->hanging_lookups_take(kResolverMilliseconds);
        platform_->hold_milliseconds();
        platform_->sleeps_move_clock(true);
        const uint64_t began = platform_->milliseconds_now();
        std::atomic<int32_t> flag{0};
        const StopSignal stop = c.callers_limit ? StopSignal::within(500) : StopSignal(&flag);
        EXPECT_EQ(c.result, http_get_file("http://feeds.test/", file_.c_str(), stop));
        EXPECT_EQ(c.took, platform_->milliseconds_now() - began);
        EXPECT_EQ(1, platform_->live_detached_threads());  // still in the resolver
        platform_->release_hanging_lookups();
        EXPECT_TRUE(platform_->wait_until_detached_threads_end());
        EXPECT_EQ(1, platform_->hanging_lookups());
    }
}

TEST_F(HttpClientTest, LongHostsAndRequestsAreCheckedBeforeResolving) {
    const size_t fixed = strlen("GET ") + strlen(" HTTP/1.0\r\nReferer: zorvu\r\nHost: ") + strlen("\n\r\n");
    struct Case {
        size_t host;
        size_t path;  // with its '/'
        // In this table 1 stands for a positive byte count; the codes for a refusal are compared
        // exactly.
        int32_t result;
    };
    // The fixed text has 40 bytes. Host 10 and path 349 make 399, which fits; path 350 makes 400
    // and is refused. Host 199 fits with path 160, while 200 is too long for the host alone.
    const Case cases[] = {
        {0, 5, kHttpNoHost},
        {199, 1, 1},
        {200, 1, kHttpNoHost},
        {10, 399 - fixed - 10, 1},
        {10, 400 - fixed - 10, kHttpNotAccepted},
        {199, 399 - fixed - 199, 1},
        {10, 5000, kHttpNotAccepted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "host " << c.host << ", path " << c.path);
        FakeWinsock &w = script_fake_winsock();
        w.chunks = {kOk};
        const std::string host(c.host, 'h');
        const std::string path = "/" + std::string(c.path - 1, 'p');
        const int32_t result = get("http://" + host + path);
        if (c.result > 0) {
            EXPECT_LT(0, result);
            EXPECT_EQ(std::vector<std::string>{host}, w.names);
            EXPECT_EQ("GET " + path + " HTTP/1.0\r\nReferer: zorvu\r\nHost: " + host + "\n\r\n", w.sent);
        } else {
            EXPECT_EQ(c.result, result);
            // The lengths are checked after the startup but before the resolver is asked, so a
            // refusal shows only these two calls.
            EXPECT_EQ((std::vector<std::string>{"WSAStartup", "WSACleanup"}), w.calls);
        }
    }
}

}  // namespace
