// A small host: three default hints, a short rotation period, and every hint
// that the library hands to the display callback printed with its time and
// thread. A web server on loopback serves a small feed, so the default hints
// give way to the feed's, the count changes and a click is reported.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "demo_feed.h"
#include "demo_feed_server.h"
#include "velmora.h"

namespace {

std::thread::id host_thread;
std::mutex print_mutex;

void print_line(const std::string &what, const char *who = nullptr) {
    std::lock_guard<std::mutex> lock(print_mutex);
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&seconds));
    if (!who) who = std::this_thread::get_id() == host_thread ? "host  " : "worker";
    std::printf("%s.%03ld [%s] %s\n", stamp, millis, who, what.c_str());
    std::fflush(stdout);
}

void VELMORA_CALLBACK show(const char *line1, const char *line2) {
    print_line(std::string("hint: \"") + line1 + "\" / \"" + line2 + "\"");
}

void VELMORA_CALLBACK count(int32_t hints) { print_line("now " + std::to_string(hints) + " hints"); }

// The library keeps its state in a registry of its own on disk; the demo
// gives it a fresh one, so that every run starts like a first run.
struct FreshRegistry {
    std::filesystem::path root;
    FreshRegistry() {
        if (std::getenv("VELMORA_REGISTRY_ROOT")) return;
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "velmora-demo-XXXXXX").string();
        if (error || !mkdtemp(pattern.data())) return;
        root = pattern;
        setenv("VELMORA_REGISTRY_ROOT", pattern.c_str(), 1);
    }
    ~FreshRegistry() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
};

}  // namespace

int main(int argc, char **argv) {
    host_thread = std::this_thread::get_id();
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 8;
    FreshRegistry registry;
    DemoFeedServer server(kDemoFeed, [](const std::string &line) { print_line(line, "server"); });
    if (!server.running())
        print_line("note: no web server on 127.0.0.1:80 (it needs root); hints rotate without a feed");

    char version[VELMORA_VERSION_BYTES];
    _velmora_version(version);
    print_line(version);

    const int update = 2;
    if (_velmora_init("VelmoraDemo", update, 0, "127.0.0.1/report.cgi", "127.0.0.1/feed.txt", nullptr, 2, 0,
                      0, nullptr, show, count) != VELMORA_OK) {
        std::fprintf(stderr, "init refused\n");
        return 1;
    }
    const HintInput hints[] = {
        {"welcome", "Welcome to Velmora", "Hints rotate every two seconds", "example.com/welcome"},
        {"tips", "Tip: click a hint", "It opens in your browser", "example.com/tips"},
        {"news", "What's new", "", "example.com/news"},
    };
    for (const HintInput &hint : hints) _velmora_addhint(&hint);

    print_line("starting with " + std::to_string(_velmora_counthints()) + " default hints, update " +
               std::to_string(update) + " s");
    if (_velmora_start() != VELMORA_OK) {
        std::fprintf(stderr, "start failed\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));

    char line1[VELMORA_TEXT_BYTES], line2[VELMORA_TEXT_BYTES];
    if (_velmora_gethint(line1, line2) == VELMORA_OK) print_line(std::string("host clicks \"") + line1 + "\"");
    const int32_t clicked = _velmora_hintclick();
    print_line("click answered " + std::to_string(clicked));
    std::this_thread::sleep_for(std::chrono::seconds(1));

    print_line("host asks for the next hint");
    _velmora_selecthint(-2, 1, 1);
    std::this_thread::sleep_for(std::chrono::seconds(2));

    print_line("closing");
    _velmora_close();
    print_line("closed");
    return 0;
}
