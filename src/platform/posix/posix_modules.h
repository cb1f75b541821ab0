// The modules entries of the POSIX table: built-in stand-ins for the system
// modules that the library loads by name.
#ifndef VELMORA_POSIX_MODULES_H
#define VELMORA_POSIX_MODULES_H

#include "platform/platform.h"

PlatformModule *posix_module_load(const char *name);
void *posix_module_entry(PlatformModule *module, const char *name);
void posix_module_free(PlatformModule *module);

#endif  // VELMORA_POSIX_MODULES_H
