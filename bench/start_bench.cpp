// How long _velmora_start keeps the host's thread with 100 and 1000 stored
// hints on the real POSIX registry, beside the floor for the same trees:
// the application key's directory listed once and every hint's values file
// read once, with plain POSIX calls. Start should stay within a few times
// the floor, and grow with the number of hints, not with its square.
//
// Each start comes right after another process has written the application
// key (a feed's download date, as a host that just downloaded leaves it),
// and again with the tree's last change an hour ago: a start must be as
// quick in the second that follows a change as on a tree days old.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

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

// The application key's download date written by another process, as a
// host that has just downloaded leaves it; false when that failed.
bool written_by_another_process(const std::string &application) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        RegistryKey *key = nullptr;
        const std::string path = std::string(kProductKey) + "\\" + application;
        const uint8_t day[4] = {static_cast<uint8_t>(1 + time(nullptr) % 28), 0, 0, 0};
        if (default_platform().registry_create_key(path.c_str(), &key) != kRegistryOk) _exit(1);
        const int32_t set = default_platform().registry_set_value(key, "last_download_day", kRegistryDword, day, 4);
        default_platform().registry_close_key(key);
        _exit(set == kRegistryOk ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The directory's times an hour back, as on a tree last changed long ago.
void age(const std::string &directory) {
    const timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, directory.c_str(), hour_ago, 0);
}

// range(0): stored hints; range(1): 0 right after the write, 1 an hour later.
void BM_StartWithStoredHints(benchmark::State &state) {
    StoredHints &hints = StoredHints::instance();
    if (!hints.ok()) {
        state.SkipWithError("no registry root");
        return;
    }
    const std::string application = StoredHints::application(state.range(0));
    const bool settled = state.range(1) != 0;
    int32_t listed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!written_by_another_process(application)) {
            state.SkipWithError("the other process could not write");
            break;
        }
        if (settled) age(hints.application_directory(state.range(0)));
        state.ResumeTiming();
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
BENCHMARK(BM_StartWithStoredHints)
    ->ArgNames({"hints", "settled"})
    ->ArgsProduct({{100, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
