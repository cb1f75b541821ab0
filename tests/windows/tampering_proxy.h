// A hop on the path between a host and its feed server that changes one byte
// of every answer: it takes a request on port 80 of a loopback address of
// its own, asks the server, and hands the answer on with the first byte of a
// given text changed. One connection at a time, on a thread of its own.
#ifndef VELMORA_TAMPERING_PROXY_H
#define VELMORA_TAMPERING_PROXY_H

#include <winsock2.h>

#include <atomic>
#include <string>
#include <thread>

#include "loopback_server.h"

class TamperingProxy {
public:
    // Answers of upstream_host pass with the first byte of `text` made `into`.
    TamperingProxy(const std::string &upstream_host, const std::string &text, char into)
        : upstream_(upstream_host), text_(text), into_(into) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
        host_ = refusing_host();
        sockaddr_in address = port_80(host_);
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) ||
            listen(listener_, 4))
            return;
        ok_ = true;
        thread_ = std::thread([this] { serve(); });
    }
    ~TamperingProxy() {
        stop_ = true;
        if (listener_ != INVALID_SOCKET) closesocket(listener_);
        if (thread_.joinable()) thread_.join();
        WSACleanup();
    }
    TamperingProxy(const TamperingProxy &) = delete;
    TamperingProxy &operator=(const TamperingProxy &) = delete;

    bool ok() const { return ok_; }
    const std::string &host() const { return host_; }
    // Answers handed on with the byte changed.
    int tampered() const { return tampered_; }

private:
    static sockaddr_in port_80(const std::string &host) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(80);
        address.sin_addr.s_addr = inet_addr(host.c_str());
        return address;
    }
    void serve() {
        while (!stop_) {
            const SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            relay(client);
            closesocket(client);
        }
    }
    // The request up to its empty line, the whole answer, one byte changed.
    void relay(SOCKET client) {
        std::string request;
        char buffer[4096];
        while (request.find("\n\n") == std::string::npos && request.find("\n\r\n") == std::string::npos) {
            const int got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<size_t>(got));
        }
        const SOCKET server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = port_80(upstream_);
        std::string answer;
        if (connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            send(server, request.data(), static_cast<int>(request.size()), 0) == static_cast<int>(request.size())) {
            int got;
            while ((got = recv(server, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(got));
        }
        closesocket(server);
        const size_t at = answer.find(text_);
        if (at != std::string::npos) {
            answer[at] = into_;
            tampered_++;
        }
        send(client, answer.data(), static_cast<int>(answer.size()), 0);
        shutdown(client, SD_SEND);
    }

    std::string upstream_;
    std::string text_;
    char into_;
    std::string host_;
    SOCKET listener_ = INVALID_SOCKET;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> tampered_{0};
    std::thread thread_;
};

#endif  // VELMORA_TAMPERING_PROXY_H
