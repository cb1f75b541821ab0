// The exports of the real Velmora.dll, loaded by name as a host loads it,
// for the timing programs that run under Wine.
#ifndef VELMORA_BENCH_DLL_EXPORTS_H
#define VELMORA_BENCH_DLL_EXPORTS_H

#include <windows.h>

#include "velmora.h"

struct Exports {
    decltype(&_velmora_init) init;
    decltype(&_velmora_addhint) addhint;
    decltype(&_velmora_start) start;
    decltype(&_velmora_counthints) counthints;
    decltype(&_velmora_close) close;
};

template <typename F>
bool resolve(HMODULE module, F &entry, const char *name) {
    entry = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    return entry != nullptr;
}

// The library keeps one state per load, as in a host process: each
// measurement comes from a fresh load.
inline bool load(HMODULE *module, Exports *dll) {
    *module = LoadLibraryA("Velmora.dll");
    return *module && resolve(*module, dll->init, "_velmora_init") &&
           resolve(*module, dll->addhint, "_velmora_addhint") && resolve(*module, dll->start, "_velmora_start") &&
           resolve(*module, dll->counthints, "_velmora_counthints") &&
           resolve(*module, dll->close, "_velmora_close");
}

// The worker's thread holds the module until it has ended.
inline void unload(HMODULE module) {
    FreeLibrary(module);
    for (int waited = 0; GetModuleHandleA("Velmora.dll") && waited < 5000; waited += 10) Sleep(10);
}

#endif  // VELMORA_BENCH_DLL_EXPORTS_H
