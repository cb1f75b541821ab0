// The registry entries of the Windows table: advapi32 below HKEY_CURRENT_USER.
#include <windows.h>

#include "platform/system_registry.h"

namespace {

// Carries out each registry entry with one advapi32 call; all but the close hand back its error
// code, 0 for success. No RegistryKey object exists: the pointer is the HKEY itself, cast on the
// way out by create and open and cast back here, so a key that was opened must be closed once.
HKEY as_hkey(RegistryKey *key) { return reinterpret_cast<HKEY>(key); }

}  // namespace

int32_t win32_registry_create_key(const char *path, RegistryKey **key) {
    HKEY opened = nullptr;
    char no_class[] = "";
    const LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, no_class, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &opened, nullptr);
    // On failure *key keeps its old value, so callers must check the result before they use it.
    if (result == ERROR_SUCCESS) *key = reinterpret_cast<RegistryKey *>(opened);
    return static_cast<int32_t>(result);
}

int32_t win32_registry_open_key(const char *path, RegistryKey **key) {
    HKEY opened = nullptr;
    const LONG result = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &opened);
    if (result == ERROR_SUCCESS) *key = reinterpret_cast<RegistryKey *>(opened);
    return static_cast<int32_t>(result);
}

int32_t win32_registry_query_value(RegistryKey *key, const char *name, uint32_t *type, uint8_t *data,
                                   uint32_t *size) {
    DWORD value_type = 0;
    // Goes in as the capacity of data and comes out as the value's length: for a 10-byte value,
    // *size 4 gives ERROR_MORE_DATA and leaves 10 in *size.
    DWORD value_size = *size;
    const LONG result = RegQueryValueExA(as_hkey(key), name, nullptr, &value_type, data, &value_size);
    *type = value_type;
    *size = value_size;
    return static_cast<int32_t>(result);
}

int32_t win32_registry_set_value(RegistryKey *key, const char *name, uint32_t type, const uint8_t *data,
                                 uint32_t size) {
    return static_cast<int32_t>(RegSetValueExA(as_hkey(key), name, 0, type, data, size));
}

int32_t win32_registry_enum_key(RegistryKey *key, uint32_t index, char *name, uint32_t name_bytes) {
    return static_cast<int32_t>(RegEnumKeyA(as_hkey(key), index, name, name_bytes));
}

// Fails while the key still has subkeys, so those must be deleted first.
int32_t win32_registry_delete_key(const char *path) {
    return static_cast<int32_t>(RegDeleteKeyA(HKEY_CURRENT_USER, path));
}

void win32_registry_close_key(RegistryKey *key) { RegCloseKey(as_hkey(key)); }
