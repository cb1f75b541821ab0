// The listener in front of the HTTP server's library: it takes each
// connection and holds it until its request head is whole, peeked and not
// read, so that the library still reads all of it. A faulty head is
// answered here, once and cleanly; a sound one is answered here too when
// the server has its answer at once (a feed: most of the traffic, for
// which a round through the library costs more than the answer), else
// handed over. Each thread has a listener of its own on the port. The
// connection limits are kept here, for the connections held and those
// handed over alike.
//
// Clients that hold connections cannot take them all: a head must be whole
// within head_seconds of connecting, however it trickles, and the last
// `reserve` connections go only to an address holding fewer than
// reserve_per_address. A few addresses at their limit fill at most the
// connections below the reserve; a newcomer still gets in at once.
#ifndef VELMORA_PUBLISHER_REQUEST_GATE_H
#define VELMORA_PUBLISHER_REQUEST_GATE_H

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/request_counts.h"
#include "http/request_head.h"

struct GateSettings {
    HeadRules rules;
    unsigned connections = 512;              // open at once, held or handed over
    unsigned connections_per_address = 128;  // from one client address
    unsigned reserve = 128;                  // of connections: for addresses holding fewer than the next
    unsigned reserve_per_address = 8;
    unsigned idle_seconds = 10;              // a client that sends nothing for this long is dropped
    unsigned head_seconds = 10;              // a head not whole this long after connecting is dropped
    unsigned threads = 1;                    // loops taking connections, each with its own held ones
    RequestCounts *counts = nullptr;         // hears each head answered here, when given
    // The time the limits are kept by; a test sets its own.
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

class RequestGate {
public:
    // Takes a connection whose head is whole, the socket and its peer; the
    // socket is its own to close, whether it could take it or not (false).
    using HandOver = std::function<bool(int socket, const sockaddr_in &peer)>;
    // Given a whole head, the bytes of its answer, to send from here and
    // then close; false leaves the connection to HandOver. Called on the
    // gate's threads, several at once; it must not block.
    using AnswerHere = std::function<bool(std::string_view head, const sockaddr_in &peer, std::string &answer)>;

    // Listening on address (IPv4, dotted) and port (0: any free one), the
    // connections waiting until start; null with the reason in error when
    // it cannot.
    static std::unique_ptr<RequestGate> open(const std::string &address, uint16_t port, const GateSettings &settings,
                                             std::string &error);
    // stop().
    virtual ~RequestGate() = default;
    virtual uint16_t port() const = 0;
    // Takes connections on threads of its own, each whole head answered
    // here or handed over; once.
    virtual void start(HandOver hand_over, AnswerHere answer_here = {}) = 0;
    // A connection handed over has ended; from any thread.
    virtual void ended(const sockaddr_in &peer) = 0;
    // Takes no more connections and closes those still held; once.
    virtual void stop() = 0;
};

#endif  // VELMORA_PUBLISHER_REQUEST_GATE_H
