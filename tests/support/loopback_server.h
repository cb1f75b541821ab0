// An HTTP server inside the test process, on port 80 of a loopback address
// of its own (127.0.0.x, so that test programs running side by side do not
// meet). It records every request byte for byte and plays a scripted raw
// answer, chunk by chunk with a pause between, so that each chunk arrives as
// a receive of its own; it can also reset the connection or stay silent.
// One connection at a time, on a thread of its own.
#ifndef VELMORA_LOOPBACK_SERVER_H
#define VELMORA_LOOPBACK_SERVER_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    // How a connection ends once the chunks are sent.
    enum class Ending {
        Close,   // an orderly close
        Reset,   // a reset instead of a close
        Silent,  // nothing more, until the client gives up
        Endless,  // the last chunk again and again, pause_milliseconds apart, until the client gives up
        Drip,     // one byte every pause_milliseconds, until the client gives up
    };
    struct Answer {
        std::vector<std::string> chunks;
        Ending ending = Ending::Close;
        int pause_milliseconds = 0;
    };

    // Listens at once; ok() says whether it could.
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    bool ok() const { return listening_; }
    const std::string &error() const { return error_; }
    // The address, "127.0.0.x", and a url on it.
    const std::string &host() const { return host_; }
    std::string url(const std::string &path = "/") const { return "http://" + host_ + path; }

    // The answer for every connection from now on (default: close at once).
    void play(Answer answer);
    // The raw requests of the connections so far, in order.
    std::vector<std::string> requests() const;
    // Connections accepted so far.
    int connections() const;
    // Waits until n connections have ended on the server's side.
    bool wait_until_ended(int n, int milliseconds = 5000);

    // The pause between chunks.
    static constexpr int kChunkPauseMilliseconds = 150;

private:
    void serve();
    void answer(intptr_t connection);

    intptr_t listener_ = -1;
    bool listening_ = false;
    std::string host_;
    std::string error_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    Answer answer_;
    std::vector<std::string> requests_;
    int accepted_ = 0;
    int ended_ = 0;
};

// A loopback address whose port 80 takes connects that neither complete nor
// fail: a listener that never accepts, its queue already full.
class BlackHole {
public:
    BlackHole();
    ~BlackHole();
    BlackHole(const BlackHole &) = delete;
    BlackHole &operator=(const BlackHole &) = delete;

    bool ok() const { return ok_; }
    const std::string &host() const { return host_; }
    std::string url(const std::string &path = "/") const { return "http://" + host_ + path; }

private:
    bool ok_ = false;
    std::string host_;
    std::vector<intptr_t> descriptors_;  // the listener, then the connects that fill its queue
};

// A loopback address where nothing listens on port 80: connects are refused.
std::string refusing_host();

#endif  // VELMORA_LOOPBACK_SERVER_H
