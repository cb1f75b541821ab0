// A feed of 3000 hints downloaded from loopback and scanned by the real
// Velmora.dll into the real (under Wine: Wine's) registry, the same feed as
// bench_feed_store's: the time from the start to the count callback, into an
// empty application key and over the same hints stored with other texts;
// and how long a close waits when it comes as such a scan begins. Each
// measurement runs in a process of its own, as a host loads the library
// once. Prints the median of several runs of each; run by hand under Wine,
// with port 80 free
// (scripts/wine-run.sh velmora_scan_timing.exe [hints]).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "loopback_server.h"
#include "dll_exports.h"
#include "velmora.h"

namespace {

const char kApplication[] = "ScanTiming";
const char kApplicationKey[] = "Software\\Carrowind\\Velmora\\ScanTiming";
int hints = 3000;
constexpr int kRuns = 3;

// version tells two feeds of the same hints apart: each text differs.
std::string feed_answer(int version) {
    std::string feed = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    feed += "options\nupdate:300\ngethints:7\nurl:feed.test/hints.txt\nattempts:3\nend options\n\n";
    const std::string v = std::to_string(version);
    for (int i = 0; i < hints; i++) {
        const std::string n = std::to_string(i);
        feed += "hint\nid:offer-" + n + "\nline1:Offer number " + n + " (" + v +
                ")\nline2:Only this week at the shop\nurl:shop.test/offers/" + n + ".html?v=" + v +
                "\nstart:now\nend:never\nend hint\n\n";
    }
    return feed;
}

HANDLE counted = nullptr;

void VELMORA_CALLBACK ignore_display(const char *, const char *) {}
void VELMORA_CALLBACK count_arrived(int32_t) { SetEvent(counted); }

void start(const Exports &dll, const std::string &url) {
    dll.init(kApplication, 300, 0, nullptr, url.c_str(), nullptr, 1, 0, 0, nullptr, ignore_display,
             count_arrived);
    HintInput hint = {"default", "line", "", "http://example.test/"};
    dll.addhint(&hint);
    dll.start();
}

double now_ms() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double median_of(double (&times)[kRuns]) {
    std::sort(times, times + kRuns);
    return times[kRuns / 2];
}

// What the last scan stored in the application key beside its hints: its
// options (their url is no loopback address, and they ask for a download
// every 7 days) and the date of its download. Without them the next start
// downloads from the server again.
void forget_options() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kApplicationKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    char name[256];
    for (;;) {
        DWORD length = sizeof name;
        if (RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (RegDeleteValueA(key, name) != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
}

// From the start to the count callback, the worker's download and scan of
// the feed of that version; negative when it did not end within ten minutes.
double timed_scan(LoopbackServer &server, int version) {
    server.play({{feed_answer(version)}});
    HMODULE module = nullptr;
    Exports dll = {};
    if (!load(&module, &dll)) return -1;
    ResetEvent(counted);
    const double begin = now_ms();
    start(dll, server.url("/feed.txt"));
    const bool ended = WaitForSingleObject(counted, 600000) == WAIT_OBJECT_0;
    const double took = now_ms() - begin;
    dll.close();
    unload(module);
    return ended ? took : -1;
}

// How long a close waits that comes as soon as the scan has begun.
double timed_close(LoopbackServer &server) {
    server.play({{feed_answer(0)}});
    HMODULE module = nullptr;
    Exports dll = {};
    if (!load(&module, &dll)) return -1;
    start(dll, server.url("/feed.txt"));
    bool scanning = false;
    for (int waited = 0; !scanning && waited < 20000; waited++) {
        scanning = dll.counthints() == VELMORA_BUSY;
        if (!scanning) Sleep(1);
    }
    const double begin = now_ms();
    dll.close();
    const double took = now_ms() - begin;
    unload(module);
    return scanning ? took : -1;
}


// One measurement in a process of its own: a host loads the library once,
// and a load in the same process after a download may still get the closed
// one. Its result, in whole milliseconds, is the exit code; ~0 for none.
DWORD measure(const char *kind, int version) {
    LoopbackServer server;
    if (!server.ok()) return ~DWORD{0};
    counted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    double took = -1;
    if (strcmp(kind, "empty") == 0) {
        RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);
        took = timed_scan(server, version);
    } else if (strcmp(kind, "over") == 0) {
        forget_options();
        took = timed_scan(server, version);
    } else if (strcmp(kind, "close") == 0) {
        RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);
        took = timed_close(server);
    }
    return took < 0 ? ~DWORD{0} : static_cast<DWORD>(took + 0.5);
}

// Runs this program again for one measurement and waits for its answer.
double measured_apart(const char *kind, int version) {
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    char command[MAX_PATH + 64];
    snprintf(command, sizeof command, "\"%s\" %d %s %d", program, hints, kind, version);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = ~DWORD{0};
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code == ~DWORD{0} ? -1 : static_cast<double>(code);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1) hints = atoi(argv[1]);
    if (argc > 3) return static_cast<int>(measure(argv[2], atoi(argv[3])));
    double empty[kRuns];
    double over[kRuns];
    double closing[kRuns];
    int version = 0;
    for (int run = 0; run < kRuns; run++) {
        empty[run] = measured_apart("empty", version++);
        over[run] = measured_apart("over", version++);
        closing[run] = measured_apart("close", 0);
        fprintf(stderr, "run %d: %.0f, %.0f, %.0f ms\n", run + 1, empty[run], over[run], closing[run]);
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);
    const char *const kNames[] = {"scan into an empty key", "scan over stored hints", "close as the scan begins"};
    const double *const kTimes[] = {empty, over, closing};
    for (int kind = 0; kind < 3; kind++)
        for (int run = 0; run < kRuns; run++)
            if (kTimes[kind][run] < 0) {
                fprintf(stderr, "%s, run %d: no download, no scan or no end\n", kNames[kind], run + 1);
                return 1;
            }
    const double empty_ms = median_of(empty);
    const double over_ms = median_of(over);
    fprintf(stderr, "feed of %d hints, median of %d runs\n", hints, kRuns);
    fprintf(stderr, "scan into an empty key   %9.1f ms (%.3f ms per hint)\n", empty_ms, empty_ms / hints);
    fprintf(stderr, "scan over stored hints   %9.1f ms (%.3f ms per hint)\n", over_ms, over_ms / hints);
    fprintf(stderr, "close as the scan begins %9.1f ms\n", median_of(closing));
    return 0;
}
