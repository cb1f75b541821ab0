// serve under a flood of reports and slow or oversized clients: the feed
// keeps answering, every answered report is stored, and no client holds
// more than its share for longer than the time-out.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "serve_harness.h"
#include "test_databases.h"

namespace {

const std::string kReport = library_request("/report?id=spring&app=Tool&action=hint");
const std::string kStored = "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

std::string status_line(const std::string &answer) { return answer.substr(0, answer.find("\r\n")); }

// Whether the server closes s within seconds without an answer.
bool closed_within(int s, int seconds) {
    pollfd ready = {s, POLLIN, 0};
    if (poll(&ready, 1, seconds * 1000) != 1) return false;
    char byte;
    return recv(s, &byte, 1, 0) <= 0;
}

class ServeLimits : public ServeSuite {
protected:
    void SetUp() override {
        ServeSuite::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(run({"app", "add", "Tool"}), 0);
        ASSERT_EQ(run({"hint", "add", "Tool", "--id", "spring", "--line1", "Spring sale", "--url",
                       "http://shop.example/spring"}),
                  0);
        ASSERT_EQ(run({"feed", "show", "Tool"}, &feed_), 0);
    }

    // The feed, fetched from 127.0.0.1, answered in full.
    void expect_feed_answered() const {
        const std::string answer = exchange(library_request("/feed?app=Tool"));
        EXPECT_EQ(status_line(answer), "HTTP/1.0 200 OK");
        EXPECT_GE(answer.size(), feed_.size());
        EXPECT_EQ(answer.substr(answer.size() - std::min(answer.size(), feed_.size())), feed_);
    }

    long stored_reports() const {
        std::string csv;
        EXPECT_EQ(run({"stats", "Tool", "--format", "csv"}, &csv), 0);
        long count = 0;
        for (size_t at = csv.find(",hint,spring,"); at != std::string::npos; at = csv.find(",hint,spring,", at + 1))
            count += std::atol(csv.c_str() + at + 13);
        return count;
    }

    std::string feed_;
};

INSTANTIATE_TEST_SUITE_P(On, ServeLimits, testing::ValuesIn(databases()), database_name);

TEST_P(ServeLimits, TheFeedAnswersWhileReportsAreFlooded) {
    start_server({"--report-rate", "20", "--report-burst", "50"});
    std::atomic<bool> flooding{true};
    std::atomic<long> answered{0}, limited{0}, other{0};
    std::vector<std::thread> flood;
    // Taken before the first report is sent, so that the server's bucket is
    // never older than this clock, however late the threads get to run.
    const auto began = std::chrono::steady_clock::now();
    for (int t = 0; t < 16; t++)
        flood.emplace_back([&] {
            while (flooding) {
                const std::string answer = exchange(kReport, "127.0.0.2");
                if (answer == kStored)
                    answered++;
                else if (status_line(answer) == "HTTP/1.0 429 Too Many Requests" &&
                         answer.find("\r\nRetry-After: ") != std::string::npos)
                    limited++;
                else
                    other++;
            }
        });
    for (int i = 0; i < 30; i++) {
        expect_feed_answered();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // On a slow machine the burst may not be spent yet: the flood goes on
    // until the server has refused one, so that the whole burst was taken.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (limited == 0 && other == 0 && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    flooding = false;
    for (std::thread &sender : flood) sender.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_GT(limited, 0);
    EXPECT_EQ(other, 0);
    // The burst and the rate, no more.
    EXPECT_GE(answered, 50);
    EXPECT_LE(answered, 50 + static_cast<long>(20 * seconds) + 1);
    EXPECT_EQ(stop_server(SIGTERM), 0);
    EXPECT_EQ(stored_reports(), answered.load());
}

TEST_P(ServeLimits, SlowClientsHoldTheirShareUntilTheTimeOut) {
    start_server({"--client-timeout", "1"});
    // Half a request each, then nothing: one address's whole share.
    std::vector<int> slow;
    for (int i = 0; i < 128; i++) {
        const int s = connect_to_server("127.0.0.2");
        ASSERT_GE(s, 0);
        ASSERT_EQ(send(s, "GET /feed?app=To", 16, MSG_NOSIGNAL), 16);
        slow.push_back(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // One more from that address is turned away; other addresses are served.
    EXPECT_EQ(exchange(kReport, "127.0.0.2"), "");
    expect_feed_answered();
    EXPECT_EQ(exchange(kReport, "127.0.0.3"), kStored);
    for (int s : slow) {
        EXPECT_TRUE(closed_within(s, 5));
        close(s);
    }
    EXPECT_EQ(exchange(kReport, "127.0.0.2"), kStored);
    // A request too large to read is refused at its size, and stores nothing.
    const std::string huge = library_request("/report?id=spring&app=Tool&action=hint&pad=" + std::string(40000, 'p'));
    const std::string answer = exchange(huge);
    ASSERT_GT(answer.size(), 12u);
    EXPECT_EQ(answer.substr(0, 5) + answer[9], "HTTP/4") << status_line(answer);
    EXPECT_EQ(stop_server(SIGTERM), 0);
    EXPECT_EQ(stored_reports(), 2);
}

// Four addresses holding all the connections they may, each trickling its
// head, leave room for a fifth at once: no time-out has to free it.
TEST_P(ServeLimits, AFewAddressesHoldingAllTheyMayLeaveRoomForAnother) {
    start_server({"--client-timeout", "600", "--head-timeout", "600", "--console", "127.0.0.1:0"});
    const char *const holders[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    const struct {
        bool to_console;
        // Well past its limit, the rest turned away: a connection the full
        // listen queue held back is made up for by a later one.
        int per_address;
        std::string request, status_line;
    } listeners[] = {
        {false, 140, library_request("/feed?app=Tool"), "HTTP/1.0 200 OK"},
        {true, 40, "GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.0 200 OK"},
    };
    for (const auto &listener : listeners) {
        std::vector<int> held;
        for (const char *holder : holders)
            for (int i = 0; i < listener.per_address; i++) {
                const int s = connect_to_server(holder, listener.to_console);
                ASSERT_GE(s, 0);
                send(s, "GET", 3, MSG_NOSIGNAL);
                held.push_back(s);
            }
        for (int s : held) send(s, " /f", 3, MSG_NOSIGNAL);
        const std::string answer = exchange(listener.request, "127.0.0.6", listener.to_console);
        EXPECT_EQ(status_line(answer), listener.status_line) << (listener.to_console ? "console" : "feeds");
        if (!listener.to_console) {
            EXPECT_EQ(answer.substr(answer.size() - std::min(answer.size(), feed_.size())), feed_);
            EXPECT_EQ(exchange(kReport, "127.0.0.6"), kStored);
        }
        for (int s : held) close(s);
    }
    EXPECT_EQ(stop_server(SIGTERM), 0);
    EXPECT_EQ(stored_reports(), 1);
}

// However it trickles, a head not whole in --head-timeout is dropped.
TEST_P(ServeLimits, AHeadNotWholeInItsTimeIsDropped) {
    start_server({"--client-timeout", "600", "--head-timeout", "1"});
    const int s = connect_to_server("127.0.0.2");
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(s, "GET /feed?app=To", 16, MSG_NOSIGNAL), 16);
    // Closed by the head's time, as the client time-out is far off.
    EXPECT_TRUE(closed_within(s, 60));
    close(s);
    expect_feed_answered();
    EXPECT_EQ(stop_server(SIGTERM), 0);
}

}  // namespace
