// A tiny web server on loopback port 80 for the demo: serves the bundled
// feed and prints every report that reaches its script.
#ifndef VELMORA_DEMO_FEED_SERVER_H
#define VELMORA_DEMO_FEED_SERVER_H

#include <functional>
#include <string>
#include <thread>

class DemoFeedServer {
public:
    using Log = std::function<void(const std::string &)>;
    // Starts serving feed on 127.0.0.1:80; running() tells whether it could,
    // and error() why not (the errno of the step that failed).
    DemoFeedServer(std::string feed, Log log);
    ~DemoFeedServer();
    bool running() const { return listener_ >= 0; }
    int error() const { return error_; }

private:
    void serve();
    std::string feed_;
    Log log_;
    int listener_ = -1;
    int error_ = 0;
    int wake_[2] = {-1, -1};  // a byte here ends serve()
    std::thread thread_;
};

#endif  // VELMORA_DEMO_FEED_SERVER_H
