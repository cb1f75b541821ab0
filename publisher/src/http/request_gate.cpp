#include "http/request_gate.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string answer_text(const HeadVerdict &verdict) {
    std::string text = "HTTP/1.0 " + std::to_string(verdict.status) + " " +
                       MHD_get_reason_phrase_for(static_cast<unsigned>(verdict.status)) + "\r\nConnection: close\r\n";
    if (!verdict.allow.empty()) text += "Allow: " + verdict.allow + "\r\n";
    return text + "Content-Length: 0\r\n\r\n";
}

// The counts of open connections, shared by the loops.
class ConnectionCounts {
public:
    explicit ConnectionCounts(const GateSettings &settings) : settings_(settings) {}

    bool admit(uint32_t address) {
        std::lock_guard<std::mutex> lock(mutex_);
        unsigned &from_address = per_address_[address];
        if (open_ >= settings_.connections || from_address >= settings_.connections_per_address) {
            if (from_address == 0) per_address_.erase(address);
            return false;
        }
        open_++;
        from_address++;
        return true;
    }

    void release(uint32_t address) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = per_address_.find(address);
        if (found == per_address_.end()) return;
        if (--found->second == 0) per_address_.erase(found);
        open_--;
    }

private:
    const GateSettings &settings_;
    std::mutex mutex_;
    unsigned open_ = 0;
    std::unordered_map<uint32_t, unsigned> per_address_;
};

// One thread's share of the gate: the connections it took, held until
// their heads are whole. Every loop waits on the one listener, each woken
// alone for a new connection.
class GateLoop {
public:
    GateLoop(const GateSettings &settings, ConnectionCounts &counts, const RequestGate::HandOver &hand_over)
        : settings_(settings), counts_(counts), hand_over_(hand_over), buffer_(settings.rules.most_bytes + 1) {}
    ~GateLoop() {
        if (epoll_ >= 0) close(epoll_);
    }

    bool open(int listener, int wake) {
        listener_ = listener;
        wake_ = wake;
        return (epoll_ = epoll_create1(EPOLL_CLOEXEC)) >= 0 && watch(listener_, EPOLLIN | EPOLLEXCLUSIVE) &&
               watch(wake_, EPOLLIN);
    }

    void start() { thread_ = std::thread(&GateLoop::run, this); }

    // Once wake has been written: ends the thread and closes what it holds.
    void join() {
        if (thread_.joinable()) thread_.join();
        for (auto &[socket, held] : held_) {
            close(socket);
            counts_.release(held.peer.sin_addr.s_addr);
        }
        held_.clear();
        by_age_.clear();
    }

private:
    struct Held {
        sockaddr_in peer;
        Clock::time_point heard;  // its last bytes
        std::list<int>::iterator place;
        size_t seen = 0;        // bytes peeked so far
        bool ended = false;     // the client sends no more
        bool refused = false;   // answered; what it sends is dropped
        size_t dropped = 0;
    };

    bool watch(int descriptor, uint32_t events) {
        epoll_event event = {};
        event.events = events;
        event.data.fd = descriptor;
        return epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event) == 0;
    }

    void run() {
        std::vector<epoll_event> events(64);
        for (;;) {
            const int count = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), wait_milliseconds());
            if (count < 0 && errno != EINTR) return;
            for (int i = 0; i < count; i++) {
                const int descriptor = events[static_cast<size_t>(i)].data.fd;
                if (descriptor == wake_) return;
                if (descriptor == listener_) {
                    accept_all();
                    continue;
                }
                const auto found = held_.find(descriptor);
                if (found == held_.end()) continue;
                try {
                    serve(descriptor, found->second, events[static_cast<size_t>(i)].events);
                } catch (...) {
                    drop(descriptor);  // out of memory: this client goes, the others stay
                }
            }
            drop_idle();
        }
    }

    // Until the oldest held connection has been silent too long.
    int wait_milliseconds() const {
        if (by_age_.empty()) return -1;
        const Clock::time_point due = held_.at(by_age_.front()).heard + std::chrono::seconds(settings_.idle_seconds);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
        return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60 * 1000));
    }

    void accept_all() {
        for (;;) {
            sockaddr_in peer = {};
            socklen_t size = sizeof peer;
            const int socket =
                accept4(listener_, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (socket < 0) return;  // none left, or no descriptor to take one: the next wake-up tries again
            if (!counts_.admit(peer.sin_addr.s_addr)) {
                close(socket);
                continue;
            }
            // Most heads come with the connection: one whole already passes
            // with no round through the loop.
            if (whole_head_waiting(socket)) {
                if (!hand_over_(socket, peer)) counts_.release(peer.sin_addr.s_addr);
                continue;
            }
            try {
                Held &held = held_[socket];
                held.peer = peer;
                held.heard = Clock::now();
                held.place = by_age_.insert(by_age_.end(), socket);
                if (!watch(socket, EPOLLIN | EPOLLRDHUP | EPOLLET)) drop(socket);
            } catch (...) {
                held_.erase(socket);
                close(socket);
                counts_.release(peer.sin_addr.s_addr);
            }
        }
    }

    bool whole_head_waiting(int socket) {
        const ssize_t got = recv(socket, buffer_.data(), buffer_.size(), MSG_PEEK);
        return got > 0 && judge_request_head(std::string_view(buffer_.data(), static_cast<size_t>(got)), false,
                                             settings_.rules)
                                  .kind == HeadVerdict::Whole;
    }

    void heard(Held &held) {
        held.heard = Clock::now();
        by_age_.splice(by_age_.end(), by_age_, held.place);
    }

    void serve(int socket, Held &held, uint32_t events) {
        if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) held.ended = true;
        if (held.refused) return drop_what_comes(socket, held);
        const ssize_t got = recv(socket, buffer_.data(), buffer_.size(), MSG_PEEK);
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) drop(socket);
            return;
        }
        if (got == 0) held.ended = true;
        if (static_cast<size_t>(got) > held.seen) {
            held.seen = static_cast<size_t>(got);
            heard(held);
        }
        const HeadVerdict verdict =
            judge_request_head(std::string_view(buffer_.data(), static_cast<size_t>(got)), held.ended, settings_.rules);
        if (verdict.kind == HeadVerdict::Incomplete) return;
        if (verdict.kind == HeadVerdict::Whole) return hand_over(socket);
        const std::string answer = answer_text(verdict);
        if (settings_.counts)
            settings_.counts->count_head(std::string_view(buffer_.data(), static_cast<size_t>(got)), verdict.status);
        if (send(socket, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return drop(socket);
        shutdown(socket, SHUT_WR);
        held.refused = true;
        drop_what_comes(socket, held);
    }

    // The server's library reads the head again from the socket.
    void hand_over(int socket) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, socket, nullptr);
        const auto found = held_.find(socket);
        const sockaddr_in peer = found->second.peer;
        by_age_.erase(found->second.place);
        held_.erase(found);
        if (!hand_over_(socket, peer)) counts_.release(peer.sin_addr.s_addr);
    }

    void drop_what_comes(int socket, Held &held) {
        for (;;) {
            const ssize_t got = recv(socket, buffer_.data(), buffer_.size(), 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            if (got <= 0 || (held.dropped += static_cast<size_t>(got)) > kDroppedBodyBytes) return drop(socket);
            heard(held);
        }
    }

    void drop(int socket) {
        const auto found = held_.find(socket);
        if (found == held_.end()) return;
        const uint32_t address = found->second.peer.sin_addr.s_addr;
        by_age_.erase(found->second.place);
        held_.erase(found);
        close(socket);
        counts_.release(address);
    }

    void drop_idle() {
        const Clock::time_point now = Clock::now();
        while (!by_age_.empty() &&
               held_.at(by_age_.front()).heard + std::chrono::seconds(settings_.idle_seconds) <= now)
            drop(by_age_.front());
    }

    const GateSettings &settings_;
    ConnectionCounts &counts_;
    const RequestGate::HandOver &hand_over_;
    std::vector<char> buffer_;  // this loop's thread's
    int listener_ = -1, wake_ = -1, epoll_ = -1;
    std::unordered_map<int, Held> held_;
    std::list<int> by_age_;  // the held sockets, the longest silent first
    std::thread thread_;
};

class EpollGate final : public RequestGate {
public:
    explicit EpollGate(const GateSettings &settings) : settings_(settings), counts_(settings_) {}
    ~EpollGate() override {
        stop();
        loops_.clear();
        for (int descriptor : {listener_, wake_})
            if (descriptor >= 0) close(descriptor);
    }

    bool open(const std::string &address, uint16_t port, std::string &error) {
        sockaddr_in where = {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
            error = "not an IPv4 address: " + address;
            return false;
        }
        const int reuse = 1;
        socklen_t size = sizeof where;
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        bool opened = listener_ >= 0 && setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
                      bind(listener_, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0 &&
                      listen(listener_, static_cast<int>(settings_.connections)) == 0 &&
                      getsockname(listener_, reinterpret_cast<sockaddr *>(&where), &size) == 0 &&
                      (wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) >= 0;
        for (unsigned i = 0; opened && i < std::max(1u, settings_.threads); i++) {
            loops_.push_back(std::make_unique<GateLoop>(settings_, counts_, hand_over_));
            opened = loops_.back()->open(listener_, wake_);
        }
        if (!opened) {
            error = "cannot serve on " + address + ":" + std::to_string(port) + ": " + strerror(errno);
            return false;
        }
        port_ = ntohs(where.sin_port);
        return true;
    }

    uint16_t port() const override { return port_; }

    void start(HandOver hand_over) override {
        hand_over_ = std::move(hand_over);
        for (auto &loop : loops_) loop->start();
        started_ = true;
    }

    void ended(const sockaddr_in &peer) override { counts_.release(peer.sin_addr.s_addr); }

    void stop() override {
        if (!started_) return;
        started_ = false;
        // Never read: every loop sees it.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
        for (auto &loop : loops_) loop->join();
    }

private:
    const GateSettings settings_;
    ConnectionCounts counts_;
    HandOver hand_over_;
    int listener_ = -1, wake_ = -1;
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<GateLoop>> loops_;
    bool started_ = false;
};

}  // namespace

std::unique_ptr<RequestGate> RequestGate::open(const std::string &address, uint16_t port, const GateSettings &settings,
                                               std::string &error) {
    auto gate = std::make_unique<EpollGate>(settings);
    if (!gate->open(address, port, error)) return nullptr;
    return gate;
}
