// The temporary-file and shell entries of the system's own table.
#ifndef VELMORA_SYSTEM_FILES_H
#define VELMORA_SYSTEM_FILES_H

#include <cstdint>

#include "platform/system_entry.h"

uint32_t SYSTEM_ENTRY(temp_directory)(char *buffer, uint32_t bytes);
bool SYSTEM_ENTRY(temp_file_create)(const char *directory, const char *prefix, char *name, uint32_t bytes);
bool SYSTEM_ENTRY(file_delete)(const char *name);
void SYSTEM_ENTRY(shell_open)(const char *address);

#endif  // VELMORA_SYSTEM_FILES_H
