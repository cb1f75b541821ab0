/* The host of tests/publisher/dll_signed_end_to_end.sh: the real Velmora.dll
 * against a running velmora-publish that signs its feeds. It starts, waits
 * for a hint to be shown or for the script to create "stop.txt" beside it,
 * closes and prints what it saw and the signing time it stored. Whether it
 * carries a key is the program's own resource (key_stamper.c).
 * Usage: signed_feed_host APP FEED_URL BACKUP_URL CGI LINE1 [--keep]
 * BACKUP_URL and LINE1 may be "-": no backup, no hint to wait for. Each run
 * is a first run, unless --keep: then only the day of the last download
 * goes, so that a download is due with all else the last run left. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "velmora.h"

/* Far more than a download on loopback takes, even on a busy machine. */
#define MOST_SECONDS 90

static CRITICAL_SECTION print_lock;
static const char *wanted_line1;
static volatile LONG wanted_shown = 0;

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
}

static int stop_file_exists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

static void print_signed_time(const char *key_path) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, key_path, "last_signed_time", RRF_RT_REG_DWORD, NULL, &value, &size) ==
        ERROR_SUCCESS)
        printf("last_signed_time: %lu\n", (unsigned long)value);
    else
        printf("last_signed_time: none\n");
}

int main(int argc, char **argv) {
    char key_path[256], stop_path[MAX_PATH + 16];
    HintInput fallback = {"signed-default", "Default hint", NULL, "http://shop.example/default"};
    const char *backup;
    DWORD length, deadline;
    int keep, ok;

    keep = argc == 7 && strcmp(argv[6], "--keep") == 0;
    if (argc != 6 && !keep) {
        fprintf(stderr, "usage: signed_feed_host APP FEED_URL BACKUP_URL CGI LINE1 [--keep]\n");
        return 2;
    }
    backup = strcmp(argv[3], "-") == 0 ? NULL : argv[3];
    wanted_line1 = argv[5];
    InitializeCriticalSection(&print_lock);

    snprintf(key_path, sizeof key_path, "Software\\Carrowind\\Velmora\\%s", argv[1]);
    if (keep)
        RegDeleteKeyValueA(HKEY_CURRENT_USER, key_path, "last_download_day");
    else
        RegDeleteTreeA(HKEY_CURRENT_USER, key_path);
    length = GetModuleFileNameA(NULL, stop_path, MAX_PATH);
    while (length > 0 && stop_path[length - 1] != '\\') length--;
    strcpy(stop_path + length, "stop.txt");

    ok = _velmora_init(argv[1], 1, 0, argv[4], argv[2], backup, 1, 0, 0, NULL, on_display, on_count) ==
             VELMORA_OK &&
         _velmora_addhint(&fallback) == VELMORA_OK && _velmora_start() == VELMORA_OK;
    if (!ok) fprintf(stderr, "init, addhint or start refused\n");

    deadline = GetTickCount() + MOST_SECONDS * 1000;
    while (ok && !wanted_shown && !stop_file_exists(stop_path) && GetTickCount() < deadline) Sleep(50);
    if (ok && !wanted_shown && !stop_file_exists(stop_path)) {
        fprintf(stderr, "neither \"%s\" shown nor stopped within %d s\n", wanted_line1, MOST_SECONDS);
        ok = 0;
    }
    _velmora_close();
    EnterCriticalSection(&print_lock);
    printf("closed\n");
    print_signed_time(key_path);
    LeaveCriticalSection(&print_lock);
    DeleteFileA(stop_path);
    return ok ? 0 : 1;
}
