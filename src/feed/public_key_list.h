// The public keys a host carries, read from the list text of its program.
#ifndef VELMORA_PUBLIC_KEY_LIST_H
#define VELMORA_PUBLIC_KEY_LIST_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// A key as written: this, then the base64 of its point X || Y.
constexpr char kPublicKeyStart[] = "velmora-p256:";

// An old key and its successor, so that a host keeps working while its
// publisher changes keys.
constexpr int kMostKeys = 2;

// Room for a carried list: two keys with any blanks between them.
constexpr uint32_t kKeyListBytes = 1024;

struct PublicKeys {
    // True when the list holds any text at all: the host has opted in, and a
    // feed must then verify, even when no entry is a key (none verifies).
    bool carried = false;
    int count = 0;
    uint8_t points[kMostKeys][kPublicPointBytes] = {};
};

// Reads a list of keys separated by any blanks or line ends, up to a NUL or
// length; entries that are not keys are passed over, and keys after the
// second are not used.
PublicKeys read_public_keys(const char *text, size_t length);

#endif  // VELMORA_PUBLIC_KEY_LIST_H
