// _velmora_start through the real Velmora.dll with 1000 stored hints, beside
// a plain loop of the registry calls that read the same keys and values as
// the store does: the application key enumerated by index, each hint key
// opened by its full path, its nine values queried, the key closed. Prints
// the median of several runs of each and their ratio; run by hand under
// Wine (scripts/wine-run.sh velmora_start_timing.exe [hints]).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "dll_exports.h"
#include "velmora.h"

namespace {

const char kApplication[] = "StartTiming";
const char kApplicationKey[] = "Software\\Carrowind\\Velmora\\StartTiming";
const char *const kDateValues[] = {"end_month", "end_day", "end_year", "start_month", "start_day", "start_year"};
const char *const kTextValues[] = {"line1", "line2", "url"};
constexpr int kRuns = 7;
constexpr DWORD kValueBytes = 1000;  // the store's room for one value

// No dates: every start lists the hints and deletes none.
bool fill(int count) {
    for (int i = 0; i < count; i++) {
        char path[MAX_PATH];
        snprintf(path, sizeof path, "%s\\hint%04d", kApplicationKey, i);
        HKEY key;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, const_cast<char *>(""), 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        const DWORD no_date = 0;
        for (const char *name : kDateValues)
            RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&no_date), sizeof no_date);
        char text[64];
        snprintf(text, sizeof text, "Stored hint %04d", i);
        for (const char *name : kTextValues)
            RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text), DWORD(strlen(text) + 1));
        RegCloseKey(key);
    }
    return true;
}

// The store's calls without the store: how much the registry itself costs.
int read_plainly() {
    HKEY application;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kApplicationKey, 0, KEY_ALL_ACCESS, &application) != ERROR_SUCCESS)
        return 0;
    int read = 0;
    char name[1001];
    for (DWORD index = 0; RegEnumKeyA(application, index, name, sizeof name) == ERROR_SUCCESS; index++) {
        char path[MAX_PATH * 2];
        snprintf(path, sizeof path, "%s\\%s", kApplicationKey, name);
        HKEY hint;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &hint) != ERROR_SUCCESS) continue;
        BYTE data[kValueBytes];
        bool whole = true;
        for (const char *value : kDateValues) {
            DWORD size = kValueBytes;
            whole = RegQueryValueExA(hint, value, nullptr, nullptr, data, &size) == ERROR_SUCCESS && whole;
        }
        for (const char *value : kTextValues) {
            DWORD size = kValueBytes;
            whole = RegQueryValueExA(hint, value, nullptr, nullptr, data, &size) == ERROR_SUCCESS && whole;
        }
        RegCloseKey(hint);
        if (whole) read++;
    }
    RegCloseKey(application);
    return read;
}

void VELMORA_CALLBACK ignore_display(const char *, const char *) {}

int start_and_close(const Exports &dll) {
    dll.init(kApplication, 60, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, ignore_display, nullptr);
    HintInput hint = {"default", "line", "", "http://example.test/"};
    dll.addhint(&hint);
    dll.start();
    const int listed = dll.counthints();
    dll.close();
    return listed;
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

}  // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 1000;
    RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);
    if (!fill(count)) {
        fprintf(stderr, "cannot write the hints\n");
        return 1;
    }
    double start[kRuns];
    double plain[kRuns];
    int listed = 0;
    int read = 0;
    for (int run = 0; run < kRuns; run++) {
        HMODULE module = nullptr;
        Exports dll = {};
        if (!load(&module, &dll)) {
            fprintf(stderr, "Velmora.dll or its exports not found\n");
            return 1;
        }
        double begin = now_ms();
        listed = start_and_close(dll);
        start[run] = now_ms() - begin;
        unload(module);
        begin = now_ms();
        read = read_plainly();
        plain[run] = now_ms() - begin;
    }
    const double start_ms = median_of(start);
    const double plain_ms = median_of(plain);
    printf("stored hints        %d\n", count);
    printf("_velmora_start      %8.2f ms (median of %d, %d hints listed)\n", start_ms, kRuns, listed);
    printf("plain registry loop %8.2f ms (median of %d, %d hints read)\n", plain_ms, kRuns, read);
    printf("ratio               %8.2f\n", start_ms / plain_ms);
    RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);
    return 0;
}
