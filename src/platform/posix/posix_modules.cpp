#include "platform/posix/posix_modules.h"

// Placeholder until the socket module lands: no module of any name exists.
PlatformModule *posix_module_load(const char *) { return nullptr; }
void *posix_module_entry(PlatformModule *, const char *) { return nullptr; }
void posix_module_free(PlatformModule *) {}
