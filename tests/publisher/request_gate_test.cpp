// The gate in process, on a clock the test moves: a head trickled past its
// time is dropped and one whole in time handed over, and a few addresses at
// their limit leave the reserve to another.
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
        // The second from the address is turned away once the first is held,
        // at the clock's start.
        const int second = connect_from("127.0.0.2", gate->port());
        ASSERT_GE(second, 0);
        EXPECT_TRUE(closed_by_gate(second));
        close(second);
        for (size_t i = 0; i < std::size(pieces); i++) {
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

}  // namespace
