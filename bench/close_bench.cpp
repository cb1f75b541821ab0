// How long _velmora_close takes while the worker sleeps in its tick, and
// while it is held by a download that would never end by itself; and how
// much processor time the idle worker uses. On the real system layer, with
// servers on loopback.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "core/library_state.h"
#include "loopback_server.h"
#include "velmora.h"
#include "library_reset.h"

namespace {

void VELMORA_CALLBACK ignore_display(const char *, const char *) {}

void start_idle_library(int32_t update, const char *feed = nullptr, uint32_t attempts = 1) {
    library_state_reset();
    _velmora_init("Bench", update, 0, nullptr, feed, nullptr, attempts, 0, 0, nullptr, ignore_display,
                  nullptr);
    HintInput hint = {"id", "line", "", "http://example.test/"};
    _velmora_addhint(&hint);
    _velmora_start();
}

double process_cpu_seconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

void BM_CloseWithIdleWorker(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        start_idle_library(60);
        // Let the worker settle into its tick, somewhere inside the second.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + state.iterations() % 7 * 100));
        state.ResumeTiming();
        _velmora_close();
    }
    library_state_reset();
}
BENCHMARK(BM_CloseWithIdleWorker)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// Close while the worker's download is held by the server: 0 an endless
// stream, 1 a byte every second, 2 a silent server tried 65535 times, 3 a
// connect that never completes tried 65535 times.
void BM_CloseDuringHeldDownload(benchmark::State &state) {
    LoopbackServer server;
    BlackHole black_hole;
    if (!server.ok() || !black_hole.ok()) {
        state.SkipWithError("no loopback port 80");
        return;
    }
    const int kind = static_cast<int>(state.range(0));
    const LoopbackServer::Answer answers[] = {
        {{"HTTP/1.0 200 OK\r\n\r\n", std::string(2048, 'x')}, LoopbackServer::Ending::Endless, 5},
        {{"HTTP/1.0 200 OK\r\n\r\n"}, LoopbackServer::Ending::Drip, 1000},
        {{}, LoopbackServer::Ending::Silent},
        {},
    };
    server.play(answers[kind]);
    const std::string feed = (kind == 3 ? black_hole.host() : server.host()) + "/feed.txt";
    for (auto _ : state) {
        state.PauseTiming();
        const int connections = server.connections();
        start_idle_library(60, feed.c_str(), kind >= 2 ? 65535 : 1);
        for (int waited = 0; kind != 3 && server.connections() == connections && waited < 5000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Somewhere inside a wait of the download.
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + state.iterations() % 7 * 30));
        state.ResumeTiming();
        _velmora_close();
    }
    library_state_reset();
}
BENCHMARK(BM_CloseDuringHeldDownload)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_IdleWorkerCpu(benchmark::State &state) {
    for (auto _ : state) {
        start_idle_library(0);
        const double cpu_before = process_cpu_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double cpu_used = process_cpu_seconds() - cpu_before;
        _velmora_close();
        // Processor time used per second of wall time while only the worker runs.
        state.counters["cpu_share"] = cpu_used / 3.0;
        state.counters["cpu_us_per_s"] = cpu_used / 3.0 * 1e6;
    }
    library_state_reset();
}
BENCHMARK(BM_IdleWorkerCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
