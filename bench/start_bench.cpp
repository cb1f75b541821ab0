// How long _velmora_start keeps the host's thread with 100 and 1000 stored
// hints on the real POSIX registry, beside the floor for the same trees:
// the application key's directory listed once and every hint's values file
// read once, with plain POSIX calls. Start should stay within a few times
// the floor, and grow with the number of hints, not with its square.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/library_state.h"
#include "platform/platform.h"
#include "temporary_registry_root.h"
#include "velmora.h"
#include "library_reset.h"

namespace {

void VELMORA_CALLBACK ignore_display(const char *, const char *) {}

const char kProductKey[] = "Software\\Carrowind\\Velmora";

// One application key per tree size, all in one root, written through the
// registry layer as the store writes them: no dates, so every start lists
// them all and deletes none.
class StoredHints {
public:
    static StoredHints &instance() {
        static StoredHints hints;
        return hints;
    }
    bool ok() const { return ok_; }
    // The application name holding that many hints.
    static std::string application(int64_t count) { return "Bench" + std::to_string(count); }
    // Its directory: plain lower-case names are their own directory names.
    std::string application_directory(int64_t count) const {
        return root_.directory() + "/software/carrowind/velmora/bench" + std::to_string(count);
    }

private:
    StoredHints() {
        ok_ = root_.ok() && fill(100) && fill(1000);
        // At a real start the tree is days old; one written a moment ago is
        // listed afresh at every call until its time stamps have settled.
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }

    static bool fill(int64_t count) {
        const Platform &registry = default_platform();
        const std::string application_key = std::string(kProductKey) + "\\" + application(count);
        const uint8_t no_date[4] = {0, 0, 0, 0};
        const char *const kDateValues[] = {"start_month", "start_day", "start_year",
                                           "end_month",   "end_day",   "end_year"};
        for (int64_t i = 0; i < count; i++) {
            char id[32];
            snprintf(id, sizeof id, "hint%04lld", static_cast<long long>(i));
            RegistryKey *key = nullptr;
            if (registry.registry_create_key((application_key + "\\" + id).c_str(), &key) != kRegistryOk)
                return false;
            for (const char *name : kDateValues) registry.registry_set_value(key, name, kRegistryDword, no_date, 4);
            const std::string texts[] = {std::string("Stored hint ") + id, "A second line of some length",
                                         std::string("http://example.test/hints/") + id};
            const char *const kTextValues[] = {"line1", "line2", "url"};
            for (int t = 0; t < 3; t++)
                registry.registry_set_value(key, kTextValues[t], kRegistryString,
                                            reinterpret_cast<const uint8_t *>(texts[t].c_str()),
                                            static_cast<uint32_t>(texts[t].size() + 1));
            registry.registry_close_key(key);
        }
        return true;
    }

    TemporaryRegistryRoot root_;
    bool ok_ = false;
};

void BM_StartWithStoredHints(benchmark::State &state) {
    StoredHints &hints = StoredHints::instance();
    if (!hints.ok()) {
        state.SkipWithError("no registry root");
        return;
    }
    const std::string application = StoredHints::application(state.range(0));
    int32_t listed = 0;
    for (auto _ : state) {
        library_state_reset();
        _velmora_init(application.c_str(), 60, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, ignore_display,
                      nullptr);
        HintInput hint = {"default", "line", "", "http://example.test/"};
        _velmora_addhint(&hint);
        _velmora_start();
        listed = _velmora_counthints();
        _velmora_close();
    }
    library_state_reset();
    state.counters["hints"] = listed;
}
BENCHMARK(BM_StartWithStoredHints)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads a whole file; false when it cannot be opened.
bool read_whole(const std::string &path, char *buffer, size_t room, size_t *total) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got;
    while ((got = read(fd, buffer, room)) > 0) *total += static_cast<size_t>(got);
    close(fd);
    return true;
}

void BM_FloorReadEveryFileOnce(benchmark::State &state) {
    StoredHints &hints = StoredHints::instance();
    if (!hints.ok()) {
        state.SkipWithError("no registry root");
        return;
    }
    const std::string directory = hints.application_directory(state.range(0));
    int64_t files = 0;
    for (auto _ : state) {
        DIR *listing = opendir(directory.c_str());
        if (!listing) {
            state.SkipWithError("no application key");
            return;
        }
        files = 0;
        size_t total = 0;
        char buffer[4096];
        while (const dirent *entry = readdir(listing)) {
            if (entry->d_name[0] == '.') continue;
            if (read_whole(directory + "/" + entry->d_name + "/.values", buffer, sizeof buffer, &total)) files++;
        }
        closedir(listing);
        benchmark::DoNotOptimize(total);
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_FloorReadEveryFileOnce)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
