/* Stands in for the browser: the shell starts it for a web address, and it
   adds the address it was given, one line each, to shell_opened.txt beside
   itself, so that a test reads what the shell received. */
#include <windows.h>

#include <string.h>

int main(int argc, char **argv) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    while (length > 0 && path[length - 1] != '\\') length--;
    if (length == 0 || length + 20 > sizeof path) return 1;
    strcpy(path + length, "shell_opened.txt");
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written;
    const char *address = argc > 1 ? argv[1] : "";
    WriteFile(file, address, (DWORD)strlen(address), &written, NULL);
    WriteFile(file, "\n", 1, &written, NULL);
    CloseHandle(file);
    return 0;
}
