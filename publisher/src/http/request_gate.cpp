#include "http/request_gate.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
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

#include "http/answer_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string answer_text(const HeadVerdict &verdict) {
    if (verdict.allow.empty()) return answer_bytes(verdict.status, {}, "");
    return answer_bytes(verdict.status, {{"Allow", verdict.allow}}, "");
}

// The counts of open connections, shared by the loops.
class ConnectionCounts {
public:
    explicit ConnectionCounts(const GateSettings &settings) : settings_(settings) {}

    bool admit(uint32_t address) {
        std::lock_guard<std::mutex> lock(mutex_);
        unsigned &from_address = per_address_[address];
        const bool in_reserve = open_ + settings_.reserve >= settings_.connections;
        if (open_ >= settings_.connections || from_address >= settings_.connections_per_address ||
            (in_reserve && from_address >= settings_.reserve_per_address)) {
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

// One thread's share of the gate: the connections its own listener takes,
// held until their heads are whole, and the answers it sends itself.
class GateLoop {
public:
    GateLoop(const GateSettings &settings, ConnectionCounts &counts, const RequestGate::HandOver &hand_over,
             const RequestGate::AnswerHere &answer_here)
        : settings_(settings), counts_(counts), hand_over_(hand_over), answer_here_(answer_here),
          buffer_(settings.rules.most_bytes + 1) {}
    ~GateLoop() {
        if (epoll_ >= 0) close(epoll_);
    }

    bool open(int listener, int wake) {
        listener_ = listener;
        wake_ = wake;
        return (epoll_ = epoll_create1(EPOLL_CLOEXEC)) >= 0 && watch(listener_, EPOLLIN) && watch(wake_, EPOLLIN);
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
        by_arrival_.clear();
    }

private:
    struct Held {
        sockaddr_in peer;
        Clock::time_point came;
        Clock::time_point heard;  // its last bytes
        std::list<int>::iterator place, arrival;
        size_t seen = 0;        // bytes peeked so far
        bool ended = false;     // the client sends no more
        bool refused = false;   // answered; what it sends is dropped
        size_t dropped = 0;
        std::string sending;    // an answer from here not all sent
        size_t sent = 0;        // of it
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
            drop_overdue();
        }
    }

    Clock::time_point silent_until(int socket) const {
        return held_.at(socket).heard + std::chrono::seconds(settings_.idle_seconds);
    }
    Clock::time_point head_until(int socket) const {
        return held_.at(socket).came + std::chrono::seconds(settings_.head_seconds);
    }

    // Until the first held connection is due to be dropped.
    int wait_milliseconds() const {
        if (by_age_.empty()) return -1;
        const Clock::time_point due = std::min(silent_until(by_age_.front()), head_until(by_arrival_.front()));
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - settings_.clock()).count();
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
            try {
                take(socket, peer);
            } catch (...) {
                // Out of memory: this client goes, the others stay.
                if (held_.count(socket)) {
                    drop(socket);
                } else {
                    close(socket);
                    counts_.release(peer.sin_addr.s_addr);
                }
            }
        }
    }

    // Most heads come with the connection: one whole already goes on with
    // no round through the loop.
    void take(int socket, const sockaddr_in &peer) {
        const ssize_t got = recv(socket, buffer_.data(), buffer_.size(), MSG_PEEK);
        if (got > 0) {
            const std::string_view bytes(buffer_.data(), static_cast<size_t>(got));
            const HeadVerdict verdict = judge_request_head(bytes, false, settings_.rules);
            if (verdict.kind == HeadVerdict::Whole) return pass(socket, peer, bytes.substr(0, verdict.length));
        }
        if (!hold(socket, peer)) {
            close(socket);
            counts_.release(peer.sin_addr.s_addr);
        }
    }

    // A whole head: answered here when the server can, else handed over.
    void pass(int socket, const sockaddr_in peer, std::string_view head) {
        std::string answer;
        if (!answer_here_ || !answer_here_(head, peer, answer)) {
            if (held_.count(socket)) {
                epoll_ctl(epoll_, EPOLL_CTL_DEL, socket, nullptr);
                forget(held_.find(socket));
            }
            if (!hand_over_(socket, peer)) counts_.release(peer.sin_addr.s_addr);
            return;
        }
        const size_t head_size = head.size();
        const ssize_t sent = send(socket, answer.data(), answer.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return finish(socket, peer);
        // The head read after the answer is on its way, so that the close
        // after it is no reset.
        if (recv(socket, buffer_.data(), head_size, 0) != static_cast<ssize_t>(head_size)) return finish(socket, peer);
        if (sent == static_cast<ssize_t>(answer.size())) return finish(socket, peer);
        // The rest when the client has read some: held meanwhile, on the
        // same clock.
        if (!held_.count(socket) && !hold(socket, peer)) return finish(socket, peer);
        Held &held = held_.at(socket);
        held.sending = std::move(answer);
        held.sent = sent < 0 ? 0 : static_cast<size_t>(sent);
        epoll_event event = {};
        event.events = EPOLLOUT | EPOLLRDHUP | EPOLLET;
        event.data.fd = socket;
        if (epoll_ctl(epoll_, EPOLL_CTL_MOD, socket, &event) != 0) drop(socket);
    }

    // Closes a connection, held or not.
    void finish(int socket, const sockaddr_in &peer) {
        if (held_.count(socket)) return drop(socket);
        close(socket);
        counts_.release(peer.sin_addr.s_addr);
    }

    void send_rest(int socket, Held &held) {
        while (held.sent < held.sending.size()) {
            const ssize_t sent =
                send(socket, held.sending.data() + held.sent, held.sending.size() - held.sent, MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            if (sent <= 0) break;
            held.sent += static_cast<size_t>(sent);
            heard(held);
        }
        drop(socket);
    }

    // Out of memory, it holds nothing of the socket.
    bool hold(int socket, const sockaddr_in &peer) {
        std::list<int> place, arrival;
        try {
            place.push_back(socket);
            arrival.push_back(socket);
            Held &held = held_[socket];
            held.peer = peer;
            held.came = held.heard = settings_.clock();
        } catch (...) {
            held_.erase(socket);
            return false;
        }
        Held &held = held_.at(socket);
        held.place = place.begin();
        held.arrival = arrival.begin();
        by_age_.splice(by_age_.end(), place);
        by_arrival_.splice(by_arrival_.end(), arrival);
        if (watch(socket, EPOLLIN | EPOLLRDHUP | EPOLLET)) return true;
        forget(held_.find(socket));
        return false;
    }

    void heard(Held &held) {
        held.heard = settings_.clock();
        by_age_.splice(by_age_.end(), by_age_, held.place);
    }

    void serve(int socket, Held &held, uint32_t events) {
        if (!held.sending.empty()) return events & (EPOLLHUP | EPOLLERR) ? drop(socket) : send_rest(socket, held);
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
        if (verdict.kind == HeadVerdict::Whole)
            return pass(socket, held.peer, std::string_view(buffer_.data(), verdict.length));
        const std::string answer = answer_text(verdict);
        if (settings_.counts)
            settings_.counts->count_head(std::string_view(buffer_.data(), static_cast<size_t>(got)), verdict.status);
        if (send(socket, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return drop(socket);
        shutdown(socket, SHUT_WR);
        held.refused = true;
        drop_what_comes(socket, held);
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
        forget(found);
        close(socket);
        counts_.release(address);
    }

    void forget(std::unordered_map<int, Held>::iterator found) {
        by_age_.erase(found->second.place);
        by_arrival_.erase(found->second.arrival);
        held_.erase(found);
    }

    // The silent, and those whose head takes too long however they trickle.
    void drop_overdue() {
        const Clock::time_point now = settings_.clock();
        while (!by_age_.empty() && silent_until(by_age_.front()) <= now) drop(by_age_.front());
        while (!by_arrival_.empty() && head_until(by_arrival_.front()) <= now) drop(by_arrival_.front());
    }

    const GateSettings &settings_;
    ConnectionCounts &counts_;
    const RequestGate::HandOver &hand_over_;
    const RequestGate::AnswerHere &answer_here_;
    std::vector<char> buffer_;  // this loop's thread's
    int listener_ = -1, wake_ = -1, epoll_ = -1;
    std::unordered_map<int, Held> held_;
    std::list<int> by_age_;      // the held sockets, the longest silent first
    std::list<int> by_arrival_;  // the same, the first taken first
    std::thread thread_;
};

class EpollGate final : public RequestGate {
public:
    explicit EpollGate(const GateSettings &settings) : settings_(settings), counts_(settings_) {}
    ~EpollGate() override {
        stop();
        loops_.clear();
        for (int descriptor : listeners_) close(descriptor);
        if (wake_ >= 0) close(wake_);
    }

    bool open(const std::string &address, uint16_t port, std::string &error) {
        sockaddr_in where = {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
            error = "not an IPv4 address: " + address;
            return false;
        }
        // The listeners share the port, which lets in any other of this
        // user's that asks to share it too: a port held already is refused
        // first.
        bool opened = (port == 0 || port_free(where)) && (wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) >= 0;
        for (unsigned i = 0; opened && i < std::max(1u, settings_.threads); i++) {
            const int listener = listen_on(where);
            opened = listener >= 0;
            if (!opened) break;
            listeners_.push_back(listener);
            socklen_t size = sizeof where;
            opened = getsockname(listener, reinterpret_cast<sockaddr *>(&where), &size) == 0;
            loops_.push_back(std::make_unique<GateLoop>(settings_, counts_, hand_over_, answer_here_));
            opened = opened && loops_.back()->open(listener, wake_);
        }
        if (!opened) {
            error = "cannot serve on " + address + ":" + std::to_string(port) + ": " + strerror(errno);
            return false;
        }
        port_ = ntohs(where.sin_port);
        return true;
    }

    uint16_t port() const override { return port_; }

    void start(HandOver hand_over, AnswerHere answer_here) override {
        hand_over_ = std::move(hand_over);
        answer_here_ = std::move(answer_here);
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
    static bool port_free(const sockaddr_in &where) {
        const int reuse = 1;
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool free = probe >= 0 && setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
                          bind(probe, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0;
        const int failure = errno;
        if (probe >= 0) close(probe);
        errno = failure;
        return free;
    }

    // A listener of one loop's own, so that a connection wakes that loop
    // alone; taken once its first bytes are there.
    int listen_on(const sockaddr_in &where) const {
        const int reuse = 1, wait_for_bytes = 1;
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener < 0) return -1;
        if (setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
            setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &reuse, sizeof reuse) == 0 &&
            setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &wait_for_bytes, sizeof wait_for_bytes) == 0 &&
            bind(listener, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0 &&
            listen(listener, static_cast<int>(settings_.connections)) == 0)
            return listener;
        const int failure = errno;
        close(listener);
        errno = failure;
        return -1;
    }

    const GateSettings settings_;
    ConnectionCounts counts_;
    HandOver hand_over_;
    AnswerHere answer_here_;
    std::vector<int> listeners_;
    int wake_ = -1;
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
