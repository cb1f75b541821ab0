// A host that loads the real Velmora.dll by name, as applications do, and
// drives it through its exports with stdcall callbacks.
#ifndef VELMORA_DLL_FIXTURE_H
#define VELMORA_DLL_FIXTURE_H

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "velmora.h"


struct Exports {
    decltype(&_velmora_version) version;
    decltype(&_velmora_init) init;
    decltype(&_velmora_addhint) addhint;
    decltype(&_velmora_start) start;
    decltype(&_velmora_gethint) gethint;
    decltype(&_velmora_counthints) counthints;
    decltype(&_velmora_selecthint) selecthint;
    decltype(&_velmora_hintclick) hintclick;
    decltype(&_velmora_close) close;
};

struct Shown {
    std::string line1;
    std::string line2;
    DWORD thread;
};

inline std::mutex shown_mutex;
inline std::vector<Shown> shown;
inline DWORD host_thread;
inline Exports *loaded = nullptr;
inline std::atomic<int> worker_closes{0};

inline void VELMORA_CALLBACK record_display(const char *line1, const char *line2) {
    std::lock_guard<std::mutex> lock(shown_mutex);
    shown.push_back({line1, line2, GetCurrentThreadId()});
}

inline void VELMORA_CALLBACK close_from_worker(const char *line1, const char *line2) {
    record_display(line1, line2);
    if (GetCurrentThreadId() != host_thread) {
        worker_closes++;
        loaded->close();
    }
}

inline std::vector<Shown> shown_so_far() {
    std::lock_guard<std::mutex> lock(shown_mutex);
    return shown;
}

// Waits up to ten seconds for the worker to have shown `count` hints.
inline bool wait_for_shown(size_t count) {
    for (int i = 0; i < 200; i++) {
        if (shown_so_far().size() >= count) return true;
        Sleep(50);
    }
    return false;
}

class DllTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh load for every test: the library keeps one state per load.
        load();
        std::lock_guard<std::mutex> lock(shown_mutex);
        shown.clear();
    }
    // The host ends and starts again, as a new process would: what the
    // library knows then is what it stored.
    void reload() {
        api_.close();
        unload();
        ASSERT_TRUE(wait_until_unloaded());
        load();
    }
    void unload() {
        FreeLibrary(module_);
        module_ = nullptr;
        api_ = {};
    }
    // Waits up to ten seconds until the process holds the library no more:
    // a thread of the library keeps it loaded until the thread has ended, and
    // a load before then gets the same, closed library.
    static bool wait_until_unloaded() {
        for (int i = 0; i < 500 && GetModuleHandleA("Velmora.dll"); i++) Sleep(20);
        return GetModuleHandleA("Velmora.dll") == nullptr;
    }
    void load() {
        module_ = LoadLibraryA("Velmora.dll");
        ASSERT_NE(nullptr, module_);
        resolve(api_.version, "_velmora_version");
        resolve(api_.init, "_velmora_init");
        resolve(api_.addhint, "_velmora_addhint");
        resolve(api_.start, "_velmora_start");
        resolve(api_.gethint, "_velmora_gethint");
        resolve(api_.counthints, "_velmora_counthints");
        resolve(api_.selecthint, "_velmora_selecthint");
        resolve(api_.hintclick, "_velmora_hintclick");
        resolve(api_.close, "_velmora_close");
        loaded = &api_;
        host_thread = GetCurrentThreadId();
    }
    // Waits up to two seconds for a worker that a close from its own callback
    // ended to release the list: true once the count is 0.
    bool wait_until_list_released() {
        for (int i = 0; i < 100 && api_.counthints() != 0; i++) Sleep(20);
        return api_.counthints() == 0;
    }
    void TearDown() override {
        if (api_.close) api_.close();
        if (module_) unload();
        // The next test's load is to find a fresh library.
        EXPECT_TRUE(wait_until_unloaded());
        loaded = nullptr;
    }
    template <typename F>
    void resolve(F &entry, const char *name) {
        entry = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
        ASSERT_NE(nullptr, entry) << name;
    }
    int32_t init(int32_t update, VelmoraDisplayCallback display = record_display) {
        return api_.init("DllHost", update, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, display,
                         nullptr);
    }
    int32_t add(const char *id, const char *line2 = "second line") {
        HintInput hint = {id, id, line2, "http://example.test/"};
        return api_.addhint(&hint);
    }

    HMODULE module_ = nullptr;
    Exports api_ = {};
};

#endif  // VELMORA_DLL_FIXTURE_H
