// A feed of 3000 hints scanned into the real POSIX registry, in a root of
// its own: once into an empty registry, once over the same hints stored
// with other texts (every value rewritten); and how long a host's close
// waits when it comes just as such a scan has begun. The feed comes over
// loopback port 80, as a download brings it; the fetch is a small part.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "core/library_state.h"
#include "library_reset.h"
#include "loopback_server.h"
#include "platform/platform.h"
#include "platform/network_entries.h"
#include "session/feed_download.h"
#include "temporary_registry_root.h"
#include "velmora.h"

namespace fs = std::filesystem;

namespace {

constexpr int kHints = 3000;

// version tells two feeds of the same hints apart: each text differs.
std::string feed_answer(int version) {
    std::string feed = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    feed += "options\nupdate:300\ngethints:7\nurl:feed.test/hints.txt\nattempts:3\nend options\n\n";
    const std::string v = std::to_string(version);
    for (int i = 0; i < kHints; i++) {
        const std::string n = std::to_string(i);
        feed += "hint\nid:offer-" + n + "\nline1:Offer number " + n + " (" + v +
                ")\nline2:Only this week at the shop\nurl:shop.test/offers/" + n + ".html?v=" + v +
                "\nstart:now\nend:never\nend hint\n\n";
    }
    return feed;
}

void VELMORA_CALLBACK ignore_display(const char *, const char *) {}

// The connection probe's host is out on the Internet: here every name
// resolves to loopback, so that the worker's download begins.
GetHostByNameFn system_lookup = nullptr;

WinsockHostent *PLATFORM_API lookup_on_loopback(const char *name) {
    return system_lookup(name[0] >= '0' && name[0] <= '9' ? name : "127.0.0.1");
}

void *entry_with_loopback_lookup(PlatformModule *module, const char *name) {
    void *entry = default_platform().module_entry(module, name);
    if (!entry || strcmp(name, "gethostbyname") != 0) return entry;
    system_lookup = reinterpret_cast<GetHostByNameFn>(entry);
    return reinterpret_cast<void *>(&lookup_on_loopback);
}

const Platform &platform_on_loopback() {
    static Platform table = [] {
        Platform made = default_platform();
        made.module_entry = entry_with_loopback_lookup;
        return made;
    }();
    return table;
}

// The scan copies unmatched newlines to standard output.
class QuietStdout {
public:
    QuietStdout() : saved_(dup(1)) {
        fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

void init_library(const std::string &url) {
    library_state_reset();
    _velmora_init("Bench", 300, 0, nullptr, url.c_str(), nullptr, 1, 0, 0, nullptr, ignore_display, nullptr);
    HintInput hint = {"d", "line", "", "http://shop.test/"};
    _velmora_addhint(&hint);
}

// One download and scan of the feed on this thread.
void scan(LoopbackServer &server, int version) {
    server.play({{feed_answer(version)}});
    init_library(server.url("/feed.txt"));
    QuietStdout quiet;
    download_feed(StopSignal::never());
}

// Bytes that the root's files and directories take on the disk.
double disk_bytes(const std::string &root) {
    double total = 0;
    std::error_code error;
    for (const auto &entry : fs::recursive_directory_iterator(root, error)) {
        struct stat info;
        if (lstat(entry.path().c_str(), &info) == 0) total += 512.0 * static_cast<double>(info.st_blocks);
    }
    return total;
}

// range(0): 0 into an empty registry, 1 over the same hints stored with
// other texts.
void BM_ScanFeedIntoRegistry(benchmark::State &state) {
    LoopbackServer server;
    if (!server.ok()) {
        state.SkipWithError("no loopback server on port 80 (needs root)");
        return;
    }
    const bool over_stored = state.range(0) != 0;
    TemporaryRegistryRoot root;
    int version = 0;
    if (over_stored) scan(server, version++);
    double disk = 0;
    double scanned_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        if (!over_stored) fs::remove_all(root.directory(), ignored);
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        scan(server, version++);
        scanned_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        state.PauseTiming();
        disk = disk_bytes(root.directory());
        state.ResumeTiming();
    }
    library_state_reset();
    state.counters["ms_per_hint"] = scanned_ms / static_cast<double>(state.iterations()) / kHints;
    state.counters["disk_bytes_per_hint"] = disk / kHints;
}
BENCHMARK(BM_ScanFeedIntoRegistry)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A close made as soon as the worker's scan of the feed has begun, into an
// empty registry: it waits for the scan's end.
void BM_CloseDuringScan(benchmark::State &state) {
    LoopbackServer server;
    if (!server.ok()) {
        state.SkipWithError("no loopback server on port 80 (needs root)");
        return;
    }
    TemporaryRegistryRoot root;
    server.play({{feed_answer(0)}});
    const std::string url = server.url("/feed.txt");
    platform_install(&platform_on_loopback());
    QuietStdout quiet;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(root.directory(), ignored);
        init_library(url);
        _velmora_start();
        bool scanning = false;
        for (int waited = 0; !scanning && waited < 20000; waited++) {
            scanning = _velmora_counthints() == VELMORA_BUSY;
            if (!scanning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!scanning) {
            state.SkipWithError("the scan never began");
            break;
        }
        state.ResumeTiming();
        _velmora_close();
    }
    library_state_reset();
    platform_install(nullptr);
}
BENCHMARK(BM_CloseDuringScan)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
