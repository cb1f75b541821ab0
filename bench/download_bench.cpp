// A 64 MiB feed fetched over loopback into the temporary file and scanned,
// unsigned and signed (checked for a host that carries the key),
// end to end through download_feed, beside curl -o of the same file.
// The registry is a null one here: the figure is the fetch and the scan.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/library_state.h"
#include "feed_signer.h"
#include "loopback_server.h"
#include "registry_free_platform.h"
#include "session/feed_download.h"
#include "platform/platform.h"
#include "velmora.h"
#include "library_reset.h"

namespace {

constexpr size_t kFeedBytes = 64u << 20;

// An HTTP header, one options block, then hint blocks with comments and
// blank lines, as a large real feed would have them.
std::string realistic_answer() {
    std::string feed = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    feed += "// hints for every host\noptions\nupdate:300\ngethints:7\nurl:feed.test/hints.txt\nattempts:3\n"
            "end options\n\n";
    for (int i = 0; feed.size() < kFeedBytes; i++) {
        const std::string n = std::to_string(i);
        feed += "// offer " + n + "\nhint\nid:offer-" + n + "\nline1:Offer number " + n +
                "\nline2:Only this week at the shop\nurl:shop.test/offers/" + n +
                ".html\nstart:now\nend:never\nend hint\n\n";
    }
    return feed;
}

void VELMORA_CALLBACK ignore_display(const char *, const char *) {}

struct Served {
    LoopbackServer server;
    explicit Served(const std::string &answer) { server.play({{answer}}); }
};

Served &served() {
    static Served instance(realistic_answer());
    return instance;
}

// The same feed signed for "Bench", and a host that carries the key.
const FeedSigner &bench_signer() {
    static const FeedSigner signer(1);
    return signer;
}

Served &served_signed() {
    static Served instance([] {
        const std::string answer = realistic_answer();
        const size_t body = answer.find("\r\n\r\n") + 4;
        return answer.substr(0, body) + bench_signer().sign("Bench", 1767300000, answer.substr(body));
    }());
    return instance;
}

uint32_t bench_carried_keys(char *buffer, uint32_t bytes) {
    const std::string key = bench_signer().public_key_text();
    if (key.size() + 1 > bytes) return 0;
    memcpy(buffer, key.c_str(), key.size() + 1);
    return static_cast<uint32_t>(key.size());
}

const Platform &keyed_platform() {
    static const Platform table = [] {
        Platform keyed = registry_free_platform();
        keyed.carried_keys = bench_carried_keys;
        return keyed;
    }();
    return table;
}

// The scan copies unmatched newlines to standard output: away with them
// while the clock runs.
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

// One download run per iteration: the fetch, the check when the platform
// carries a key, and the scan.
void download_runs(benchmark::State &state, Served &feed, const Platform &table) {
    if (!feed.server.ok()) {
        state.SkipWithError("no loopback server on port 80 (needs root)");
        return;
    }
    platform_install(&table);
    const std::string url = feed.server.url("/feed.txt");
    for (auto _ : state) {
        state.PauseTiming();
        library_state_reset();
        _velmora_init("Bench", 10, 0, nullptr, url.c_str(), nullptr, 1, 0, 0, nullptr, ignore_display, nullptr);
        HintInput hint = {"d", "line", "", "http://shop.test/"};
        _velmora_addhint(&hint);
        state.ResumeTiming();
        QuietStdout quiet;
        download_feed(StopSignal::never());
    }
    library_state_reset();
    platform_install(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFeedBytes));
}

void BM_DownloadAndScan(benchmark::State &state) { download_runs(state, served(), registry_free_platform()); }
BENCHMARK(BM_DownloadAndScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same feed signed, for a host that carries the key: the check reads
// the whole file once more before the scan.
void BM_DownloadVerifyAndScan(benchmark::State &state) { download_runs(state, served_signed(), keyed_platform()); }
BENCHMARK(BM_DownloadVerifyAndScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CurlOutput(benchmark::State &state) {
    Served &feed = served();
    if (!feed.server.ok() || system("command -v curl >/dev/null 2>&1") != 0) {
        state.SkipWithError("needs the loopback server and curl");
        return;
    }
    std::string name = (std::filesystem::temp_directory_path() / "velmora-curl-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    const std::string command = "curl -s -o '" + name + "' " + feed.server.url("/feed.txt");
    for (auto _ : state) {
        if (system(command.c_str()) != 0) state.SkipWithError("curl failed");
    }
    unlink(name.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFeedBytes));
}
BENCHMARK(BM_CurlOutput)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
