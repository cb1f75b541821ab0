/* The host of tests/publisher/dll_end_to_end.sh: the real Velmora.dll
 * against a running velmora-publish. It waits for the publisher's hint to be
 * shown, clicks it and prints what it saw; the script reads the publisher's
 * stats. The shell recorder beside it stands in for the browser meanwhile.
 * Usage: publisher_host APP FEED_URL CGI LINE1 [SECONDS]
 * The download's report goes to the cgi known when it starts: the host's. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velmora.h"

static CRITICAL_SECTION print_lock;
static const char *wanted_line1;
static volatile LONG wanted_shown = 0;
static volatile LONG last_count = -1;

static void VELMORA_CALLBACK on_display(const char *line1, const char *line2) {
    EnterCriticalSection(&print_lock);
    printf("shown: \"%s\" / \"%s\"\n", line1, line2);
    fflush(stdout);
    LeaveCriticalSection(&print_lock);
    if (strcmp(line1, wanted_line1) == 0) InterlockedExchange(&wanted_shown, 1);
}

static void VELMORA_CALLBACK on_count(int32_t count) {
    EnterCriticalSection(&print_lock);
    printf("feed arrived: %d hints\n", (int)count);
    fflush(stdout);
    LeaveCriticalSection(&print_lock);
    InterlockedExchange(&last_count, count);
}

/* Wine's shell looks http up in the classes root only; what the prefix had
 * there comes back at the end. */
static const char kHttpCommand[] = "http\\shell\\open\\command";
static char saved_command[1024];
static int had_command = 0;

static void directory_of_host(char *path, DWORD size) {
    DWORD length = GetModuleFileNameA(NULL, path, size);
    while (length > 0 && path[length - 1] != '\\') length--;
    path[length] = '\0';
}

static int point_http_at_recorder(const char *directory) {
    char command[MAX_PATH + 32];
    HKEY key;
    DWORD size = sizeof saved_command - 1;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kHttpCommand, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        had_command = RegQueryValueExA(key, NULL, NULL, NULL, (BYTE *)saved_command, &size) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    snprintf(command, sizeof command, "\"%svelmora_shell_recorder.exe\" \"%%1\"", directory);
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, kHttpCommand, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) !=
        ERROR_SUCCESS)
        return 0;
    RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE *)command, (DWORD)strlen(command) + 1);
    RegCloseKey(key);
    return 1;
}

static void restore_http(void) {
    HKEY key;
    if (!had_command) {
        RegDeleteKeyA(HKEY_CLASSES_ROOT, kHttpCommand);
    } else if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kHttpCommand, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE *)saved_command, (DWORD)strlen(saved_command) + 1);
        RegCloseKey(key);
    }
}

/* The first line the recorder wrote, or "" after the deadline. */
static void wait_for_opened(const char *record, char *opened, DWORD size, DWORD deadline) {
    opened[0] = '\0';
    while (GetTickCount() < deadline) {
        HANDLE file = CreateFileA(record, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD got = 0;
            ReadFile(file, opened, size - 1, &got, NULL);
            CloseHandle(file);
            opened[got] = '\0';
            char *end = strchr(opened, '\n');
            if (end) {
                *end = '\0';
                return;
            }
        }
        Sleep(50);
    }
    opened[0] = '\0';
}

int main(int argc, char **argv) {
    char key_path[256], directory[MAX_PATH], record[MAX_PATH + 32], opened[1024];
    HintInput fallback = {"e2e-default", "Default hint", NULL, "http://shop.example/default"};
    DWORD seconds, deadline;
    int32_t clicked;
    int ok;

    if (argc < 5) {
        fprintf(stderr, "usage: publisher_host APP FEED_URL CGI LINE1 [SECONDS]\n");
        return 2;
    }
    wanted_line1 = argv[4];
    seconds = argc > 5 ? (DWORD)atoi(argv[5]) : 20;
    InitializeCriticalSection(&print_lock);

    /* Every run a first run: no stored hints, a download due. */
    snprintf(key_path, sizeof key_path, "Software\\Carrowind\\Velmora\\%s", argv[1]);
    RegDeleteTreeA(HKEY_CURRENT_USER, key_path);
    directory_of_host(directory, sizeof directory);
    snprintf(record, sizeof record, "%sshell_opened.txt", directory);
    DeleteFileA(record);
    if (!point_http_at_recorder(directory)) {
        fprintf(stderr, "cannot point the http scheme at the shell recorder\n");
        return 1;
    }

    ok = _velmora_init(argv[1], 1, 0, argv[3], argv[2], NULL, 1, 0, 0, NULL, on_display, on_count) == VELMORA_OK &&
         _velmora_addhint(&fallback) == VELMORA_OK && _velmora_start() == VELMORA_OK;
    if (!ok) fprintf(stderr, "init, addhint or start refused\n");

    deadline = GetTickCount() + seconds * 1000;
    while (ok && !wanted_shown && GetTickCount() < deadline) Sleep(50);
    if (ok && !wanted_shown) {
        fprintf(stderr, "\"%s\" not shown within %lu s\n", wanted_line1, (unsigned long)seconds);
        ok = 0;
    }
    if (ok) {
        char line1[VELMORA_TEXT_BYTES], line2[VELMORA_TEXT_BYTES];
        /* The rotation may have moved on meanwhile: step back to it. */
        for (int step = 0; step < 20; step++) {
            if (_velmora_gethint(line1, line2) == VELMORA_OK && strcmp(line1, wanted_line1) == 0) break;
            _velmora_selecthint(-2, 0, 1);
        }
        clicked = _velmora_hintclick();
        printf("click answered %d\n", (int)clicked);
        wait_for_opened(record, opened, sizeof opened, GetTickCount() + 10000);
        printf("shell opened: %s\n", opened[0] ? opened : "(nothing)");
        ok = clicked == VELMORA_OK && opened[0] != '\0';
    }
    _velmora_close();
    printf("closed; feed count %ld\n", (long)last_count);

    restore_http();
    DeleteFileA(record);
    RegDeleteTreeA(HKEY_CURRENT_USER, key_path);
    return ok ? 0 : 1;
}
