// Temporary files and the shell entries of the POSIX table.
#ifndef VELMORA_POSIX_FILES_H
#define VELMORA_POSIX_FILES_H

#include <cstdint>

uint32_t posix_temp_directory(char *buffer, uint32_t bytes);
bool posix_temp_file_create(const char *directory, const char *prefix, char *name, uint32_t bytes);
bool posix_file_delete(const char *name);
void posix_shell_open(const char *address);

#endif  // VELMORA_POSIX_FILES_H
