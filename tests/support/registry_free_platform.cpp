/*
 * Builds platform tables by copying one and replacing its registry entries; the registry-free
 * table is the system's own with stubs for create, open and delete.
 */
#include "registry_free_platform.h"

namespace {

// Leaves the key pointer unwritten, so callers must go by the result.
int32_t no_key(const char *, RegistryKey **) { return kRegistryNotFound; }
int32_t no_delete(const char *) { return kRegistryNotFound; }

}  // namespace

// An entry left null overwrites the base's too; there is no fallback.
Platform with_registry(const Platform &base, const RegistryEntries &registry) {
    Platform table = base;
    table.registry_create_key = registry.create_key;
    table.registry_open_key = registry.open_key;
    table.registry_query_value = registry.query_value;
    table.registry_set_value = registry.set_value;
    table.registry_enum_key = registry.enum_key;
    table.registry_delete_key = registry.delete_key;
    table.registry_close_key = registry.close_key;
    return table;
}

const Platform &registry_free_platform() {
    // No key is ever handed out, so the entries that take one stay the
    // system's: nothing reaches them.
    static const Platform table = [] {
        const Platform &system = default_platform();
        // Matched by position to the fields of RegistryEntries, so the order matters; no_key
        // serves create and open.
        return with_registry(system, {no_key, no_key, system.registry_query_value, system.registry_set_value,
                                      system.registry_enum_key, no_delete, system.registry_close_key});
    }();
    return table;
}
