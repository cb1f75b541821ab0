// Temporary files and the shell on Windows.
#include <windows.h>
#include <shellapi.h>

#include "platform/system_files.h"

uint32_t win32_temp_directory(char *buffer, uint32_t bytes) {
    const DWORD length = GetTempPathA(bytes, buffer);
    // A result of bytes or more is the size that would have been needed.
    return length < bytes ? length : 0;
}

bool win32_temp_file_create(const char *directory, const char *prefix, char *name, uint32_t bytes) {
    if (bytes < MAX_PATH) return false;
    // Unique number 0: the system picks a free name and creates the file.
    return GetTempFileNameA(directory, prefix, 0, name) != 0;
}

bool win32_file_delete(const char *name) { return DeleteFileA(name) != 0; }

void win32_shell_open(const char *address) {
    ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOWDEFAULT);
}
