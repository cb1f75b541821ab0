// Platform tables with a registry other than the system's: the system's own
// table without any registry, for programs that must leave the user's
// registry alone, and any table with another registry put beneath it.
#ifndef VELMORA_REGISTRY_FREE_PLATFORM_H
#define VELMORA_REGISTRY_FREE_PLATFORM_H

#include "platform/platform.h"

// The registry entries of a table, as Platform has them.
struct RegistryEntries {
    decltype(Platform::registry_create_key) create_key;
    decltype(Platform::registry_open_key) open_key;
    decltype(Platform::registry_query_value) query_value;
    decltype(Platform::registry_set_value) set_value;
    decltype(Platform::registry_enum_key) enum_key;
    decltype(Platform::registry_delete_key) delete_key;
    decltype(Platform::registry_close_key) close_key;
};

// base with the registry entries replaced.
Platform with_registry(const Platform &base, const RegistryEntries &registry);

// The system's own table over a registry that has no keys: every create,
// open and delete fails as for a missing key.
const Platform &registry_free_platform();

#endif  // VELMORA_REGISTRY_FREE_PLATFORM_H
