// Modules, temporary files and shell entries of the Windows table.
#ifndef VELMORA_WIN32_FILES_H
#define VELMORA_WIN32_FILES_H

#include "platform/platform.h"

PlatformModule *win32_module_load(const char *name);
void *win32_module_entry(PlatformModule *module, const char *name);
void win32_module_free(PlatformModule *module);
uint32_t win32_temp_directory(char *buffer, uint32_t bytes);
bool win32_temp_file_create(const char *directory, const char *prefix, char *name, uint32_t bytes);
bool win32_file_delete(const char *name);
void win32_shell_open(const char *address);

#endif  // VELMORA_WIN32_FILES_H
