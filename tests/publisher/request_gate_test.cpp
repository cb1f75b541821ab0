// The gate in process, on a clock the test moves: a head trickled past its
// time is dropped and one whole in time handed over, a few addresses at
// their limit leave the reserve to another, and an answer sent from the
// gate reaches a client that reads it late.
#include "http/request_gate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> g_seconds{0};
Clock::time_point test_clock() { return Clock::time_point(std::chrono::hours(1) + std::chrono::seconds(g_seconds)); }

// The connections the gate hands over, kept open until the test ends.
class Taken {
public:
    ~Taken() {
        for (int s : sockets_) close(s);
    }
    RequestGate::HandOver hand_over() {
        return [this](int socket, const sockaddr_in &peer) {
            std::lock_guard<std::mutex> lock(mutex_);
            sockets_.push_back(socket);
            peers_.push_back(ntohl(peer.sin_addr.s_addr));
            came_.notify_all();
            return true;
        };
    }
    // Whether one from the address came; waits a long while, for a stuck gate.
    bool one_from(const char *address) {
        std::unique_lock<std::mutex> lock(mutex_);
        in_addr wanted = {};
        inet_pton(AF_INET, address, &wanted);
        return came_.wait_for(lock, std::chrono::seconds(60), [&] {
            for (uint32_t peer : peers_)
                if (peer == ntohl(wanted.s_addr)) return true;
            return false;
        });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sockets_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable came_;
    std::vector<int> sockets_;
    std::vector<uint32_t> peers_;
};

int connect_from(const char *from, uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval patience = {60, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    inet_pton(AF_INET, from, &where.sin_addr);
    if (bind(s, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
        close(s);
        return -1;
    }
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Whether the gate closed s without an answer (the wait ends on its close);
// what it left unread makes the close a reset.
bool closed_by_gate(int s) {
    char byte;
    const ssize_t got = recv(s, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

bool still_open(int s) {
    pollfd ready = {s, POLLIN, 0};
    return poll(&ready, 1, 0) == 0;
}

GateSettings one_loop() {
    GateSettings settings;
    settings.threads = 1;  // one listener: connections are taken in the order they came
    settings.idle_seconds = 1000;
    settings.head_seconds = 10;
    settings.clock = test_clock;
    return settings;
}

TEST(RequestGate, AHeadTrickledPastItsTimeIsDroppedOneWholeInTimeHandedOver) {
    const struct {
        int every_seconds;
        bool handed_over;
    } cases[] = {{1, true}, {4, false}, {11, false}};  // eight pieces: the last at 7, 28 and 77 s
    const char *const pieces[] = {"GET", " /f", "eed", " HT", "TP/", "1.0", "\r\n\r", "\n"};
    for (const auto &c : cases) {
        g_seconds = 0;
        GateSettings settings = one_loop();
        settings.connections_per_address = 1;
        std::string error;
        std::unique_ptr<RequestGate> gate = RequestGate::open("127.0.0.1", 0, settings, error);
        ASSERT_TRUE(gate) << error;
        Taken taken;
        gate->start(taken.hand_over());
        const int s = connect_from("127.0.0.2", gate->port());
        ASSERT_GE(s, 0);
        ASSERT_EQ(send(s, pieces[0], strlen(pieces[0]), MSG_NOSIGNAL), static_cast<ssize_t>(strlen(pieces[0])));
        // The second from the address is turned away once the first is held,
        // at the clock's start. The gate sees a connection once it sends.
        const int second = connect_from("127.0.0.2", gate->port());
        ASSERT_GE(second, 0);
        send(second, "G", 1, MSG_NOSIGNAL);
        EXPECT_TRUE(closed_by_gate(second));
        close(second);
        for (size_t i = 1; i < std::size(pieces); i++) {
            g_seconds = static_cast<long long>(i) * c.every_seconds;
            if (send(s, pieces[i], strlen(pieces[i]), MSG_NOSIGNAL) < 0) break;
            if (!c.handed_over && g_seconds > settings.head_seconds) break;
        }
        if (c.handed_over)
            EXPECT_TRUE(taken.one_from("127.0.0.2")) << c.every_seconds;
        else
            EXPECT_TRUE(closed_by_gate(s)) << c.every_seconds;
        gate->stop();
        if (!c.handed_over) EXPECT_EQ(taken.count(), 0u) << c.every_seconds;
        close(s);
    }
}

TEST(RequestGate, AddressesAtTheirLimitLeaveTheReserveToAnother) {
    GateSettings settings = one_loop();
    settings.connections = 24;
    settings.connections_per_address = 8;
    settings.reserve = 12;
    settings.reserve_per_address = 2;
    std::string error;
    std::unique_ptr<RequestGate> gate = RequestGate::open("127.0.0.1", 0, settings, error);
    ASSERT_TRUE(gate) << error;
    Taken taken;
    gate->start(taken.hand_over());
    // Each holder tries one more than an address may hold; the first fill
    // what lies below the reserve, the rest take a reserve address's share.
    const struct {
        const char *address;
        int held;
    } holders[] = {{"127.0.0.2", 8}, {"127.0.0.3", 4}, {"127.0.0.4", 2}, {"127.0.0.5", 2}};
    std::vector<std::vector<int>> sockets;
    for (const auto &holder : holders) {
        sockets.emplace_back();
        for (int i = 0; i < 9; i++) {
            const int s = connect_from(holder.address, gate->port());
            ASSERT_GE(s, 0);
            send(s, "GET /fe", 7, MSG_NOSIGNAL);
            sockets.back().push_back(s);
        }
    }
    const int newcomer = connect_from("127.0.0.6", gate->port());
    ASSERT_GE(newcomer, 0);
    const std::string head = "GET /feed HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(newcomer, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    EXPECT_TRUE(taken.one_from("127.0.0.6"));
    for (size_t h = 0; h < std::size(holders); h++)
        for (int i = 0; i < 9; i++) {
            const int s = sockets[h][static_cast<size_t>(i)];
            if (i < holders[h].held)
                EXPECT_TRUE(still_open(s)) << holders[h].address << " #" << i;
            else
                EXPECT_TRUE(closed_by_gate(s)) << holders[h].address << " #" << i;
        }
    gate->stop();
    for (const auto &from_address : sockets)
        for (int s : from_address) close(s);
    close(newcomer);
}

TEST(RequestGate, AnswersFromTheGateReachAClientThatReadsLateAndTheRestIsHandedOver) {
    // Far more than the socket's buffers hold: the gate sends it in parts.
    const std::string large(16 * 1024 * 1024, 'f');
    const RequestGate::AnswerHere answer_here = [&large](std::string_view head, const sockaddr_in &,
                                                         std::string &answer) {
        if (head.substr(0, 9) != "GET /feed") return false;
        answer = "answer " + std::string(head.substr(0, head.find('\r'))) + "\n" + large;
        return true;
    };
    std::string error;
    std::unique_ptr<RequestGate> gate = RequestGate::open("127.0.0.1", 0, one_loop(), error);
    ASSERT_TRUE(gate) << error;
    Taken taken;
    gate->start(taken.hand_over(), answer_here);
    const struct {
        const char *from;
        std::string head;
        bool answered_here;
    } cases[] = {
        {"127.0.0.2", "GET /feed?app=Tool HTTP/1.0\r\nHost: x\n\r\n", true},
        {"127.0.0.3", "GET /report HTTP/1.0\r\n\r\n", false},
    };
    std::vector<int> sockets;
    for (const auto &c : cases) {
        const int s = connect_from(c.from, gate->port());
        ASSERT_GE(s, 0);
        ASSERT_EQ(send(s, c.head.data(), c.head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.head.size()));
        sockets.push_back(s);
    }
    EXPECT_TRUE(taken.one_from("127.0.0.3"));
    EXPECT_EQ(taken.count(), 1u);
    // Read only now, to the close.
    std::string answer;
    char buffer[65536];
    for (ssize_t got; (got = recv(sockets[0], buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<size_t>(got));
    const std::string first_line = "answer GET /feed?app=Tool HTTP/1.0\n";
    EXPECT_EQ(answer.size(), first_line.size() + large.size());
    EXPECT_EQ(answer.substr(0, first_line.size()), first_line);
    EXPECT_TRUE(answer.substr(first_line.size()) == large);
    gate->stop();
    for (int s : sockets) close(s);
}

}  // namespace
