// System modules on Windows, loaded by name.
#include <windows.h>

#include "platform/system_modules.h"

// Wraps the system loader: a PlatformModule pointer is the HMODULE itself under another type, so
// nothing is allocated and null means the load failed.
PlatformModule *win32_module_load(const char *name) {
    return reinterpret_cast<PlatformModule *>(LoadLibraryA(name));
}

void *win32_module_entry(PlatformModule *module, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

void win32_module_free(PlatformModule *module) { FreeLibrary(reinterpret_cast<HMODULE>(module)); }
