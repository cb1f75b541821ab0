// Temporary files and shell entries of the Windows table.
#ifndef VELMORA_WIN32_FILES_H
#define VELMORA_WIN32_FILES_H

#include <cstdint>

uint32_t win32_temp_directory(char *buffer, uint32_t bytes);
bool win32_temp_file_create(const char *directory, const char *prefix, char *name, uint32_t bytes);
bool win32_file_delete(const char *name);
void win32_shell_open(const char *address);

#endif  // VELMORA_WIN32_FILES_H
