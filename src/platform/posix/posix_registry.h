// The registry entries of the POSIX table: a registry of our own on disk.
//
// Keys are directories below one root: $VELMORA_REGISTRY_ROOT when set, else
// $XDG_DATA_HOME/velmora/registry, else ~/.local/share/velmora/registry.
// Key names are compared without regard to case and kept with their case;
// subkeys enumerate sorted without regard to case; values are kept byte for
// byte with their type; every write goes aside and is renamed into place,
// whole after any crash (what is flushed, and when: posix_registry.cpp). No
// key or value name reaches outside the root. A handle keeps its subkey
// listing and its values between calls (how long: posix_registry.cpp).
//
// The entries are those of system_registry.h, posix_registry_create_key and
// the rest.
#ifndef VELMORA_POSIX_REGISTRY_H
#define VELMORA_POSIX_REGISTRY_H

#include "platform/system_registry.h"

#endif  // VELMORA_POSIX_REGISTRY_H
