#include "loopback_server.h"

#include <atomic>
#include <chrono>
#include <cstring>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <process.h>
using Descriptor = SOCKET;
using OptionLength = int;
constexpr int kSendNoSignal = 0;
int last_error() { return WSAGetLastError(); }
constexpr int kAddressInUse = WSAEADDRINUSE;
void close_descriptor(Descriptor d) { closesocket(d); }
constexpr int kShutdownSend = SD_SEND;
int process_id() { return _getpid(); }
#else
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using Descriptor = int;
using OptionLength = socklen_t;
constexpr int kSendNoSignal = MSG_NOSIGNAL;  // a client gone away is no reason to end the tests
int last_error() { return errno; }
constexpr int kAddressInUse = EADDRINUSE;
void close_descriptor(Descriptor d) { close(d); }
constexpr int kShutdownSend = SHUT_WR;
int process_id() { return static_cast<int>(getpid()); }
#endif

namespace {

constexpr uint16_t kPort = 80;  // the library always connects here
constexpr int kPollMilliseconds = 20;
constexpr auto kRequestPatience = std::chrono::seconds(10);
constexpr auto kClosePatience = std::chrono::seconds(10);

// The last byte of the next address to try: spread by process, then one
// after another within it, skipping 127.0.0.1, which other programs use.
std::atomic<int> next_address{2 + process_id() % 200};

sockaddr_in port_80_of(const std::string &host) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

bool readable(Descriptor d, int milliseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(d, &set);
    timeval timeout = {0, milliseconds * 1000};
    return select(static_cast<int>(d) + 1, &set, nullptr, nullptr, &timeout) > 0;
}

bool send_all(Descriptor d, const std::string &bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = static_cast<int>(
            send(d, bytes.data() + sent, static_cast<int>(bytes.size() - sent), kSendNoSignal));
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

void pause_between_chunks() {
    std::this_thread::sleep_for(std::chrono::milliseconds(LoopbackServer::kChunkPauseMilliseconds));
}

}  // namespace

LoopbackServer::LoopbackServer() {
#if defined(_WIN32)
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        error_ = "WSAStartup failed";
        return;
    }
#endif
    for (int attempt = 0; attempt < 253 && !listening_; attempt++) {
        const int last = 2 + (next_address++ - 2) % 253;  // 2..254
        const std::string host = "127.0.0." + std::to_string(last);
        Descriptor d = socket(AF_INET, SOCK_STREAM, 0);
        if (d == static_cast<Descriptor>(-1)) {
            error_ = "socket failed: " + std::to_string(last_error());
            break;
        }
#if !defined(_WIN32)
        // Past connections' TIME_WAIT does not block the address; a second
        // listener on it still does.
        const int yes = 1;
        setsockopt(d, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
        sockaddr_in address = port_80_of(host);
        if (bind(d, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            const int error = last_error();
            close_descriptor(d);
            if (error == kAddressInUse) continue;
            error_ = "bind to " + host + ":80 failed: " + std::to_string(error);
            break;
        }
        if (listen(d, 4) != 0) {
            error_ = "listen failed: " + std::to_string(last_error());
            close_descriptor(d);
            break;
        }
        listener_ = static_cast<intptr_t>(d);
        host_ = host;
        listening_ = true;
    }
    if (!listening_) {
        if (error_.empty()) error_ = "no free loopback address for port 80";
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
    if (listening_) close_descriptor(static_cast<Descriptor>(listener_));
#if defined(_WIN32)
    WSACleanup();
#endif
}

void LoopbackServer::play(Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<std::string> LoopbackServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int LoopbackServer::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

bool LoopbackServer::wait_until_ended(int n, int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return ended_ >= n; });
}

void LoopbackServer::serve() {
    const Descriptor listener = static_cast<Descriptor>(listener_);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
        }
        if (!readable(listener, kPollMilliseconds)) continue;
        const Descriptor connection = accept(listener, nullptr, nullptr);
        if (connection == static_cast<Descriptor>(-1)) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            accepted_++;
        }
        answer(static_cast<intptr_t>(connection));
        close_descriptor(connection);
        std::lock_guard<std::mutex> lock(mutex_);
        ended_++;
        changed_.notify_all();
    }
}

void LoopbackServer::answer(intptr_t raw) {
    const Descriptor d = static_cast<Descriptor>(raw);
    const int yes = 1;
    setsockopt(d, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&yes), sizeof yes);
    auto stopping = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    };

    // The request ends with an empty line; the library's ends "\n\r\n".
    std::string request;
    bool peer_closed = false;
    const auto request_deadline = std::chrono::steady_clock::now() + kRequestPatience;
    while (request.find("\n\r\n") == std::string::npos && !stopping() &&
           std::chrono::steady_clock::now() < request_deadline) {
        if (!readable(d, kPollMilliseconds)) continue;
        char buffer[2048];
        const int n = static_cast<int>(recv(d, buffer, sizeof buffer, 0));
        if (n <= 0) {
            peer_closed = true;
            break;
        }
        request.append(buffer, static_cast<size_t>(n));
    }
    Answer script;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        script = answer_;
    }

    for (size_t i = 0; i < script.chunks.size(); i++) {
        if (i > 0) pause_between_chunks();
        if (!send_all(d, script.chunks[i])) return;
    }
    // Both go on until the client closes (a send then fails) or the server
    // stops.
    if (script.ending == Ending::Endless) {
        const std::string filler = script.chunks.empty() ? std::string(2048, 'x') : script.chunks.back();
        while (!stopping() && send_all(d, filler))
            std::this_thread::sleep_for(std::chrono::milliseconds(script.pause_milliseconds));
        return;
    }
    if (script.ending == Ending::Drip) {
        while (!stopping() && send_all(d, "x"))
            std::this_thread::sleep_for(std::chrono::milliseconds(script.pause_milliseconds));
        return;
    }
    if (script.ending == Ending::Reset) {
        pause_between_chunks();
        // Closing with a zero linger sends a reset, not a close.
        linger abort = {};
        abort.l_onoff = 1;
        abort.l_linger = 0;
        setsockopt(d, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abort), sizeof abort);
        return;
    }
    if (script.ending == Ending::Close) shutdown(d, kShutdownSend);
    // Hold the connection until the client has closed its side (after the
    // close, or after giving up on a silent server).
    const auto close_deadline = std::chrono::steady_clock::now() + kClosePatience;
    while (!peer_closed && !stopping() && std::chrono::steady_clock::now() < close_deadline) {
        if (!readable(d, kPollMilliseconds)) continue;
        char buffer[256];
        if (recv(d, buffer, sizeof buffer, 0) <= 0) break;
    }
}

namespace {

// Addresses for the helpers below, counted down from the top so that they
// rarely meet the servers' own.
std::atomic<int> next_spare_address{254 - process_id() % 40};

std::string spare_host() { return "127.0.0." + std::to_string(2 + (next_spare_address-- - 2 + 253) % 253); }

bool set_non_blocking(Descriptor d) {
#if defined(_WIN32)
    u_long yes = 1;
    return ioctlsocket(d, FIONBIO, &yes) == 0;
#else
    return fcntl(d, F_SETFL, fcntl(d, F_GETFL) | O_NONBLOCK) == 0;
#endif
}

}  // namespace

BlackHole::BlackHole() {
#if defined(_WIN32)
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
#endif
    for (int attempt = 0; attempt < 20 && !ok_; attempt++) {
        host_ = spare_host();
        sockaddr_in address = port_80_of(host_);
        const Descriptor listener = socket(AF_INET, SOCK_STREAM, 0);
        if (listener == static_cast<Descriptor>(-1)) break;
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 0) != 0) {
            close_descriptor(listener);
            continue;
        }
        descriptors_.push_back(static_cast<intptr_t>(listener));
        // Connects of its own fill the queue; later ones wait for room that
        // never comes.
        for (int i = 0; i < 3; i++) {
            const Descriptor filler = socket(AF_INET, SOCK_STREAM, 0);
            if (filler == static_cast<Descriptor>(-1)) break;
            descriptors_.push_back(static_cast<intptr_t>(filler));
            if (!set_non_blocking(filler)) break;
            connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ok_ = descriptors_.size() == 4;
    }
}

BlackHole::~BlackHole() {
    for (intptr_t d : descriptors_) close_descriptor(static_cast<Descriptor>(d));
#if defined(_WIN32)
    WSACleanup();
#endif
}

// An address where a bind to port 80 works has no listener there.
std::string refusing_host() {
#if defined(_WIN32)
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return spare_host();
#endif
    std::string host;
    for (int attempt = 0; attempt < 20; attempt++) {
        host = spare_host();
        sockaddr_in address = port_80_of(host);
        const Descriptor d = socket(AF_INET, SOCK_STREAM, 0);
        if (d == static_cast<Descriptor>(-1)) break;
        const bool free = bind(d, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        close_descriptor(d);
        if (free) break;
    }
#if defined(_WIN32)
    WSACleanup();
#endif
    return host;
}
