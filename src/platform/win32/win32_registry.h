// The registry entries of the Windows table: advapi32 below HKEY_CURRENT_USER.
#ifndef VELMORA_WIN32_REGISTRY_H
#define VELMORA_WIN32_REGISTRY_H

#include "platform/platform.h"

// Declares the Windows registry calls under their plain win32_ names, with the signatures that
// SYSTEM_ENTRY expands to on Windows, so both sets of declarations must change together.
int32_t win32_registry_create_key(const char *path, RegistryKey **key);
int32_t win32_registry_open_key(const char *path, RegistryKey **key);
int32_t win32_registry_query_value(RegistryKey *key, const char *name, uint32_t *type, uint8_t *data,
                                   uint32_t *size);
int32_t win32_registry_set_value(RegistryKey *key, const char *name, uint32_t type, const uint8_t *data,
                                 uint32_t size);
// The index counts from 0, and past the last subkey the result is ERROR_NO_MORE_ITEMS; name_bytes
// includes the terminating null.
int32_t win32_registry_enum_key(RegistryKey *key, uint32_t index, char *name, uint32_t name_bytes);
int32_t win32_registry_delete_key(const char *path);
void win32_registry_close_key(RegistryKey *key);

#endif  // VELMORA_WIN32_REGISTRY_H
