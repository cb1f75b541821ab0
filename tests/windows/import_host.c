/* A host in plain C that links Velmora.dll through an import library and
 * calls the exports by the header's names, as an application does. Built
 * once against each import library: an import under the wrong symbol fails
 * the link, one of the wrong entry point fails the run. It also reads the
 * DLL's version resource. Prints a line for every failed check. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velmora.h"

static const char kApplication[] = "ImportHost";
static const char kApplicationKey[] = "Software\\Carrowind\\Velmora\\ImportHost";
/* What the header promises in front of the one-line notice. */
static const char kVersionPrefix[] = "Velmora v1.12 (25-Mar-2002) ";

static int failures = 0;

#define CHECK(condition) check((condition), #condition, __LINE__)

static int check(int ok, const char *what, int line) {
    if (!ok) {
        printf("import_host.c:%d: check failed: %s\n", line, what);
        failures++;
    }
    return ok;
}

/* With update 0 the worker never rotates: only this thread shows hints. */
static int displays = 0;
static char shown_line1[VELMORA_TEXT_BYTES];
static char shown_line2[VELMORA_TEXT_BYTES];

static void VELMORA_CALLBACK on_display(const char *line1, const char *line2) {
    displays++;
    snprintf(shown_line1, sizeof shown_line1, "%s", line1);
    snprintf(shown_line2, sizeof shown_line2, "%s", line2);
}

static void run_cycle(void) {
    HintInput first = {"first", "first hint", NULL, "http://example.test/first"};
    HintInput second = {"second", "second hint", "its second line", "http://example.test/second"};
    char line1[VELMORA_TEXT_BYTES], line2[VELMORA_TEXT_BYTES];

    CHECK(_velmora_init(kApplication, 0, 0, NULL, NULL, NULL, 1, 0, 0, NULL, on_display, NULL) ==
          VELMORA_OK);
    CHECK(_velmora_addhint(&first) == VELMORA_OK);
    CHECK(_velmora_addhint(&second) == VELMORA_OK);

    CHECK(_velmora_start() == VELMORA_OK);
    CHECK(displays == 1 && strcmp(shown_line1, "first hint") == 0 && shown_line2[0] == '\0');
    if (CHECK(_velmora_gethint(line1, line2) == VELMORA_OK))
        CHECK(strcmp(line1, "first hint") == 0 && line2[0] == '\0');
    CHECK(_velmora_counthints() == 2);

    CHECK(_velmora_selecthint(-2, 1, 0) == VELMORA_OK);
    CHECK(displays == 2 && strcmp(shown_line1, "second hint") == 0 &&
          strcmp(shown_line2, "its second line") == 0);
    if (CHECK(_velmora_gethint(line1, line2) == VELMORA_OK))
        CHECK(strcmp(line1, "second hint") == 0 && strcmp(line2, "its second line") == 0);

    _velmora_close();
    CHECK(_velmora_counthints() == 0);
}

static const char *version_string(const void *info, const char *block, const char *name) {
    char path[128];
    char *value = NULL;
    UINT length = 0;
    snprintf(path, sizeof path, "%s%s", block, name);
    if (!VerQueryValueA(info, path, (void **)&value, &length) || length == 0) return "";
    return value;
}

/* The resource of the very file that the loader mapped for this host. */
static void check_version_resource(const char *notice) {
    char path[MAX_PATH];
    HMODULE dll = GetModuleHandleA("Velmora.dll");
    DWORD handle = 0, size;
    void *info;
    VS_FIXEDFILEINFO *fixed = NULL;
    WORD *translation = NULL;
    UINT length = 0;
    char block[64];

    if (!CHECK(dll != NULL && GetModuleFileNameA(dll, path, sizeof path) > 0)) return;
    size = GetFileVersionInfoSizeA(path, &handle);
    if (!CHECK(size > 0)) return;
    info = malloc(size);
    if (!CHECK(info != NULL && GetFileVersionInfoA(path, 0, size, info))) goto done;

    if (CHECK(VerQueryValueA(info, "\\", (void **)&fixed, &length) && length >= sizeof *fixed)) {
        CHECK(fixed->dwSignature == VS_FFI_SIGNATURE);
        CHECK(fixed->dwFileVersionMS == MAKELONG(12, 1) && fixed->dwFileVersionLS == 0);
        CHECK(fixed->dwProductVersionMS == MAKELONG(12, 1) && fixed->dwProductVersionLS == 0);
        CHECK(fixed->dwFileType == VFT_DLL);
    }

    /* The strings sit under the language and code page that the resource
     * names, as every reader of it looks them up. */
    if (!CHECK(VerQueryValueA(info, "\\VarFileInfo\\Translation", (void **)&translation, &length) &&
               length >= 2 * sizeof(WORD)))
        goto done;
    snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    CHECK(strcmp(version_string(info, block, "ProductName"), "Velmora") == 0);
    CHECK(strcmp(version_string(info, block, "ProductVersion"), "1.12") == 0);
    CHECK(strcmp(version_string(info, block, "FileVersion"), "1.12") == 0);
    CHECK(strcmp(version_string(info, block, "OriginalFilename"), "Velmora.dll") == 0);
    /* The description is the notice that _velmora_version gives. */
    CHECK(strcmp(version_string(info, block, "FileDescription"), notice) == 0);

done:
    free(info);
}

int main(void) {
    char version[VELMORA_VERSION_BYTES];
    const char *notice = "";
    int32_t written;

    RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);

    written = _velmora_version(version);
    CHECK(written == (int32_t)strlen(version));
    if (CHECK(strncmp(version, kVersionPrefix, strlen(kVersionPrefix)) == 0))
        notice = version + strlen(kVersionPrefix);

    run_cycle();
    check_version_resource(notice);

    RegDeleteTreeA(HKEY_CURRENT_USER, kApplicationKey);
    return failures == 0 ? 0 : 1;
}
