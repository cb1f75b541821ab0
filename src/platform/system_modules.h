// The module entries of the system's own table.
#ifndef VELMORA_SYSTEM_MODULES_H
#define VELMORA_SYSTEM_MODULES_H

#include "platform/platform.h"
#include "platform/system_entry.h"

PlatformModule *SYSTEM_ENTRY(module_load)(const char *name);
void *SYSTEM_ENTRY(module_entry)(PlatformModule *module, const char *name);
void SYSTEM_ENTRY(module_free)(PlatformModule *module);

#endif  // VELMORA_SYSTEM_MODULES_H
