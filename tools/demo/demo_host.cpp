// A small host: three default hints, a short rotation period, and every hint
// that the library hands to the display callback printed with its time and
// thread. velmora-publish on loopback (scripts/demo.sh starts it) serves a
// small feed that adds two hints, so the count changes, the rotation moves on
// to the feed's hints and a click is reported to it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

const HintInput kDefaultHints[] = {
    {"welcome", "Welcome to Velmora", "Hints rotate every two seconds", "example.com/welcome"},
    {"tips", "Tip: click a hint", "It opens in your browser", "example.com/tips"},
    {"news", "What's new", "", "example.com/news"},
};

bool is_default_id(const std::string &id) {
    for (const HintInput &hint : kDefaultHints)
        if (id == hint.id) return true;
    return false;
}

// The ids of the feed's hint blocks, in order.
std::vector<std::string> feed_hint_ids(const std::string &feed) {
    std::vector<std::string> ids;
    bool in_hint = false;
    size_t start = 0;
    while (start < feed.size()) {
        size_t end = feed.find('\n', start);
        if (end == std::string::npos) end = feed.size();
        const std::string line = feed.substr(start, end - start);
        if (line == "hint") in_hint = true;
        else if (line == "end hint") in_hint = false;
        else if (in_hint && line.rfind("id:", 0) == 0) ids.push_back(line.substr(3));
        start = end + 1;
    }
    return ids;
}

std::string quoted_list(const std::vector<std::string> &ids) {
    if (ids.empty()) return "none";
    std::string list;
    for (const std::string &id : ids) list += (list.empty() ? "\"" : ", \"") + id + "\"";
    return list;
}

// The feed as the publisher serves it, which scripts/demo.sh saves.
std::string served_feed;

// A feed hint with a default hint's id replaces it; any other is added.
void VELMORA_CALLBACK count(int32_t hints) {
    std::vector<std::string> added, replaced;
    for (const std::string &id : feed_hint_ids(served_feed)) (is_default_id(id) ? replaced : added).push_back(id);
    print_line("the feed added " + quoted_list(added) + " and replaced " + quoted_list(replaced) + ": now " +
               std::to_string(hints) + " hints");
}

// scripts/demo.sh names the served feed's copy, or says why nothing serves
// it. Another program's server on port 80 is left alone: its answers are not
// the demo's feed.
bool read_served_feed() {
    if (const char *path = std::getenv("VELMORA_DEMO_FEED_FILE")) {
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        served_feed = text.str();
        if (file) return true;
    }
    const char *why = std::getenv("VELMORA_DEMO_NO_FEED");
    print_line(std::string("note: ") + (why ? why : "no velmora-publish serving the feed (scripts/demo.sh starts it)") +
               "; the default hints rotate without a feed");
    return false;
}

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
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 9;
    FreshRegistry registry;
    const bool serving = read_served_feed();

    char version[VELMORA_VERSION_BYTES];
    _velmora_version(version);
    print_line(version);

    const int update = 2;
    const char *const report_script = serving ? "127.0.0.1/report" : nullptr;
    const auto init = [&](const char *feed) {
        return _velmora_init("VelmoraDemo", update, 0, report_script, feed, nullptr, 2, 0, 0, nullptr, show,
                             count) == VELMORA_OK;
    };
    // No feed address yet: the library's thread runs a download itself, and
    // rotates again only when it has ended, so with the address given now
    // the default hints would give way before they had rotated.
    if (!init(nullptr)) {
        std::fprintf(stderr, "init refused\n");
        return 1;
    }
    for (const HintInput &hint : kDefaultHints) _velmora_addhint(&hint);

    print_line("starting with " + std::to_string(_velmora_counthints()) + " default hints, update " +
               std::to_string(update) + " s");
    if (_velmora_start() != VELMORA_OK) {
        std::fprintf(stderr, "start failed\n");
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    // Between the first rotation and the second, so that the download comes
    // at the end of the second display period.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (serving) {
        print_line("host hands over the feed address (init again); the library fetches it at the end of this "
                   "period");
        print_line("velmora-publish serves it; the library's scan copies the line ends between its blocks to "
                   "standard output: the blank lines that come with it");
        if (!init("127.0.0.1/feed")) std::fprintf(stderr, "init refused\n");
    }
    std::this_thread::sleep_until(started + std::chrono::seconds(seconds));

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
