// The modules entries of the Windows table.
#ifndef VELMORA_WIN32_MODULES_H
#define VELMORA_WIN32_MODULES_H

#include "platform/platform.h"

PlatformModule *win32_module_load(const char *name);
void *win32_module_entry(PlatformModule *module, const char *name);
void win32_module_free(PlatformModule *module);

#endif  // VELMORA_WIN32_MODULES_H
