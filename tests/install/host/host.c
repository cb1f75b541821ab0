/* A host built from an installed tree only: it finds the header and the
   library through the CMake package or through pkg-config and calls the
   library by the header's names. Exits 0 when every call answers as
   expected. */
#include <stdio.h>
#include <string.h>

#include "velmora.h"

static int failures = 0;
static char shown[VELMORA_TEXT_BYTES];

static void VELMORA_CALLBACK show(const char *line1, const char *line2) {
    (void)line2;
    snprintf(shown, sizeof shown, "%s", line1);
}

static void expect(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "installed host: %s failed\n", what);
        failures++;
    }
}

int main(void) {
    char version[VELMORA_VERSION_BYTES];
    _velmora_version(version);
    expect(strstr(version, "1.12") != NULL, "the version text");
    expect(_velmora_init("InstalledHost", 0, 0, NULL, NULL, NULL, 1, 0, 0, NULL, show, NULL) == 1, "init");
    HintInput hint = {"welcome", "Welcome", "to the installed tree", "http://example.test/"};
    expect(_velmora_addhint(&hint) == 1, "addhint");
    expect(_velmora_start() == 1, "start");
    expect(strcmp(shown, "Welcome") == 0, "the first display");
    char line1[VELMORA_TEXT_BYTES], line2[VELMORA_TEXT_BYTES];
    expect(_velmora_gethint(line1, line2) == 1 && strcmp(line2, "to the installed tree") == 0, "gethint");
    expect(_velmora_counthints() == 1, "counthints");
    _velmora_close();
    if (failures == 0) printf("installed host: all calls answered\n");
    return failures == 0 ? 0 : 1;
}
