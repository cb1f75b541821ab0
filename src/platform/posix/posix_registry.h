// The registry entries of the POSIX table: a registry of our own on disk.
//
// Keys are directories below one root: $VELMORA_REGISTRY_ROOT when set, else
// $XDG_DATA_HOME/velmora/registry, else ~/.local/share/velmora/registry.
// Key names are compared without regard to case and kept with their case;
// subkeys enumerate sorted without regard to case; values are kept byte for
// byte with their type; every write goes aside, is flushed and renamed into
// place. No key or value name reaches outside the root. A handle keeps its
// subkey listing and its values between calls (how long: posix_registry.cpp).
#ifndef VELMORA_POSIX_REGISTRY_H
#define VELMORA_POSIX_REGISTRY_H

#include "platform/platform.h"

int32_t posix_registry_create_key(const char *path, RegistryKey **key);
int32_t posix_registry_open_key(const char *path, RegistryKey **key);
int32_t posix_registry_query_value(RegistryKey *key, const char *name, uint32_t *type, uint8_t *data,
                                   uint32_t *size);
int32_t posix_registry_set_value(RegistryKey *key, const char *name, uint32_t type, const uint8_t *data,
                                 uint32_t size);
int32_t posix_registry_enum_key(RegistryKey *key, uint32_t index, char *name, uint32_t name_bytes);
int32_t posix_registry_delete_key(const char *path);
void posix_registry_close_key(RegistryKey *key);

#endif  // VELMORA_POSIX_REGISTRY_H
