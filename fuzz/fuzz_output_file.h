// The one file a fuzz target's fetches write into: made in the system's
// temporary directory on first use, removed when the process ends.
#ifndef VELMORA_FUZZ_OUTPUT_FILE_H
#define VELMORA_FUZZ_OUTPUT_FILE_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

inline const char *fuzz_output_file() {
    static const std::string name = [] {
        char directory[512];
        char made[1024];
        if (!default_platform().temp_directory(directory, sizeof directory) ||
            !default_platform().temp_file_create(directory, "vfz", made, sizeof made))
            abort();
        atexit([] { remove(fuzz_output_file()); });
        return std::string(made);
    }();
    return name.c_str();
}

#endif  // VELMORA_FUZZ_OUTPUT_FILE_H
