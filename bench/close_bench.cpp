// How long _velmora_close takes while the worker sleeps in its tick, and how
// much processor time the idle worker uses, on the real system layer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "api/library_state.h"
#include "velmora.h"

namespace {

void VELMORA_CALLBACK ignore_display(const char *, const char *) {}

void start_idle_library(int32_t update) {
    library_state_reset();
    _velmora_init("Bench", update, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, ignore_display,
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
