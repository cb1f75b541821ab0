// Temporary files and the browser hand-off on POSIX systems.
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system_files.h"

uint32_t posix_temp_directory(char *buffer, uint32_t bytes) {
    const char *directory = getenv("TMPDIR");
    if (!directory || !*directory) directory = "/tmp";
    const size_t length = strlen(directory);
    const bool slash = directory[length - 1] == '/';
    const size_t total = length + (slash ? 0 : 1);
    if (total + 1 > bytes) return 0;
    memcpy(buffer, directory, length);
    if (!slash) buffer[length] = '/';
    buffer[total] = 0;
    return static_cast<uint32_t>(total);
}

bool posix_temp_file_create(const char *directory, const char *prefix, char *name, uint32_t bytes) {
    static const char kUnique[] = "XXXXXX";
    const size_t directory_length = strlen(directory);
    const size_t prefix_length = strlen(prefix);
    if (directory_length + prefix_length + sizeof kUnique > bytes) return false;
    memcpy(name, directory, directory_length);
    memcpy(name + directory_length, prefix, prefix_length);
    memcpy(name + directory_length + prefix_length, kUnique, sizeof kUnique);
    // Created exclusively, readable by this user only.
    const int fd = mkstemp(name);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool posix_file_delete(const char *name) { return unlink(name) == 0; }

void posix_shell_open(const char *address) {
    // The address goes to the opener as one argument, with no shell between
    // that could read it as a command. A short-lived middle child lets the
    // opener run on without leaving a zombie behind.
    char *const argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(address), nullptr};
    const pid_t middle = fork();
    if (middle < 0) return;
    if (middle == 0) {
        if (fork() == 0) {
            execvp(argv[0], argv);
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(middle, &status, 0);
}
