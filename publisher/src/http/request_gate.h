// The listener in front of the HTTP server's library: it takes each
// connection and holds it until its request head is whole, peeked and not
// read, so that the library still reads all of it. A faulty head is
// answered here, once and cleanly, and a sound one handed over. The
// connection limits are kept here, for the connections held and those
// handed over alike.
#ifndef VELMORA_PUBLISHER_REQUEST_GATE_H
#define VELMORA_PUBLISHER_REQUEST_GATE_H

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/request_counts.h"
#include "http/request_head.h"

struct GateSettings {
    HeadRules rules;
    unsigned connections = 512;              // open at once, held or handed over
    unsigned connections_per_address = 128;  // from one client address
    unsigned idle_seconds = 10;              // a client that sends nothing for this long is dropped
    unsigned threads = 1;                    // loops taking connections, each with its own held ones
    RequestCounts *counts = nullptr;         // hears each head answered here, when given
};

class RequestGate {
public:
    // Takes a connection whose head is whole, the socket and its peer; the
    // socket is its own to close, whether it could take it or not (false).
    using HandOver = std::function<bool(int socket, const sockaddr_in &peer)>;

    // Listening on address (IPv4, dotted) and port (0: any free one), the
    // connections waiting until start; null with the reason in error when
    // it cannot.
    static std::unique_ptr<RequestGate> open(const std::string &address, uint16_t port, const GateSettings &settings,
                                             std::string &error);
    // stop().
    virtual ~RequestGate() = default;
    virtual uint16_t port() const = 0;
    // Takes connections on a thread of its own, each whole head handed
    // over; once.
    virtual void start(HandOver hand_over) = 0;
    // A connection handed over has ended; from any thread.
    virtual void ended(const sockaddr_in &peer) = 0;
    // Takes no more connections and closes those still held; once.
    virtual void stop() = 0;
};

#endif  // VELMORA_PUBLISHER_REQUEST_GATE_H
