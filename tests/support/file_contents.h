// All of a file's bytes, from its start, as a string.
#ifndef VELMORA_FILE_CONTENTS_H
#define VELMORA_FILE_CONTENTS_H

#include <cstdio>
#include <string>

inline std::string contents(FILE *file) {
    std::string bytes;
    rewind(file);
    char piece[4096];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, file)) > 0) bytes.append(piece, got);
    return bytes;
}

#endif  // VELMORA_FILE_CONTENTS_H
