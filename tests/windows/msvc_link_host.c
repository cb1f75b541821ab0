/* Compiled for the MSVC ABI and linked against Velmora.lib alone by an
 * MSVC-style linker, with its x86 default /SAFESEH and no C runtime: the
 * link refuses import code not marked safe. The entry point's result is the
 * exit code. */
#include "velmora.h"

int __cdecl entry(void) {
    static const char prefix[] = "Velmora v1.12 ";
    char version[VELMORA_VERSION_BYTES];
    if (_velmora_version(version) <= (int32_t)sizeof prefix) return 1;
    for (unsigned i = 0; i + 1 < sizeof prefix; i++)
        if (version[i] != prefix[i]) return 1;
    return 0;
}
