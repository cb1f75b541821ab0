/* Writes a key list into a copy of a host program as its RCDATA resource
 * VELMORA_KEYS, as a host's build would: the end-to-end test makes its key
 * only when it runs, long after the host was linked.
 * Usage: key_stamper PROGRAM KEY_LIST_FILE */
#include <windows.h>

#include <stdio.h>

/* A key list is two lines of about a hundred characters; more is no list. */
#define MOST_KEY_LIST_BYTES 4096

int main(int argc, char **argv) {
    char keys[MOST_KEY_LIST_BYTES];
    DWORD size = 0;
    HANDLE file, update;
    int ok;

    if (argc != 3) {
        fprintf(stderr, "usage: key_stamper PROGRAM KEY_LIST_FILE\n");
        return 2;
    }
    file = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    ok = ReadFile(file, keys, sizeof keys, &size, NULL) && size > 0 && size < sizeof keys;
    CloseHandle(file);
    if (!ok) {
        fprintf(stderr, "%s is empty, unreadable or longer than %d bytes\n", argv[2], MOST_KEY_LIST_BYTES - 1);
        return 1;
    }
    update = BeginUpdateResourceA(argv[1], FALSE);
    if (!update) {
        fprintf(stderr, "cannot open %s for its resources\n", argv[1]);
        return 1;
    }
    ok = UpdateResourceA(update, RT_RCDATA, "VELMORA_KEYS", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), keys, size);
    /* The update is discarded, not written, when the resource was refused. */
    if (!EndUpdateResourceA(update, !ok) || !ok) {
        fprintf(stderr, "cannot write the resource VELMORA_KEYS into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
