// A small host: three default hints, a short rotation period, and every hint
// that the library hands to the display callback printed with its time and
// thread.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "velmora.h"

namespace {

std::thread::id host_thread;
std::mutex print_mutex;

void print_line(const char *what) {
    std::lock_guard<std::mutex> lock(print_mutex);
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&seconds));
    const bool on_host = std::this_thread::get_id() == host_thread;
    std::printf("%s.%03ld [%s thread] %s\n", stamp, millis, on_host ? "host  " : "worker", what);
    std::fflush(stdout);
}

void VELMORA_CALLBACK show(const char *line1, const char *line2) {
    char text[2100];
    std::snprintf(text, sizeof text, "hint: \"%s\" / \"%s\"", line1, line2);
    print_line(text);
}

void VELMORA_CALLBACK count(int32_t hints) {
    char text[64];
    std::snprintf(text, sizeof text, "now %d hints", static_cast<int>(hints));
    print_line(text);
}

}  // namespace

int main(int argc, char **argv) {
    host_thread = std::this_thread::get_id();
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 7;
    const int update = 2;

    char version[VELMORA_VERSION_BYTES];
    _velmora_version(version);
    print_line(version);

    if (_velmora_init("VelmoraDemo", update, 7, nullptr, nullptr, nullptr, 3, 0, 0, nullptr, show,
                      count) != VELMORA_OK) {
        std::fprintf(stderr, "init refused\n");
        return 1;
    }
    const HintInput hints[] = {
        {"welcome", "Welcome to Velmora", "Hints rotate every two seconds", "http://example.com/welcome"},
        {"tips", "Tip: click a hint", "It opens in your browser", "http://example.com/tips"},
        {"news", "What's new", "", "http://example.com/news"},
    };
    for (const HintInput &hint : hints) _velmora_addhint(&hint);

    char text[64];
    std::snprintf(text, sizeof text, "starting with %d default hints, update %d s",
                  static_cast<int>(_velmora_counthints()), update);
    print_line(text);
    if (_velmora_start() != VELMORA_OK) {
        std::fprintf(stderr, "start failed\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));

    print_line("host asks for the next hint");
    _velmora_selecthint(-2, 1, 1);
    std::this_thread::sleep_for(std::chrono::seconds(3));

    print_line("closing");
    _velmora_close();
    print_line("closed");
    return 0;
}
