// The registry entries of the system's own table.
#ifndef VELMORA_SYSTEM_REGISTRY_H
#define VELMORA_SYSTEM_REGISTRY_H

#include "platform/platform.h"
#include "platform/system_entry.h"

// Declares the registry calls whose addresses fill the Windows platform table. Create and open
// yield a key, which query, set and enumerate then take until close ends it; delete goes by path
// and needs no open key. The int32_t results are error codes, 0 for success on Windows.
int32_t SYSTEM_ENTRY(registry_create_key)(const char *path, RegistryKey **key);
int32_t SYSTEM_ENTRY(registry_open_key)(const char *path, RegistryKey **key);
int32_t SYSTEM_ENTRY(registry_query_value)(RegistryKey *key, const char *name, uint32_t *type, uint8_t *data,
                                           uint32_t *size);
int32_t SYSTEM_ENTRY(registry_set_value)(RegistryKey *key, const char *name, uint32_t type,
                                         const uint8_t *data, uint32_t size);
int32_t SYSTEM_ENTRY(registry_enum_key)(RegistryKey *key, uint32_t index, char *name, uint32_t name_bytes);
int32_t SYSTEM_ENTRY(registry_delete_key)(const char *path);
void SYSTEM_ENTRY(registry_close_key)(RegistryKey *key);

#endif  // VELMORA_SYSTEM_REGISTRY_H
