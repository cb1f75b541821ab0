// Registry data of any size and type through the start-up loads: values
// are what a user, another program or a damaged hive may have left. The
// loads must neither overrun nor leak, and list only what they may.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/library_state.h"
#include "core/settings.h"
#include "hints/hint_list.h"
#include "registry_free_platform.h"
#include "store/registry_store.h"
#include "test_platform.h"
#include "library_reset.h"
#include "session/stored_state.h"
#include "core/hint_key.h"

namespace {

// A registry in memory: keys by lower-case path, values by lower-case name.
struct Value {
    uint32_t type;
    std::vector<uint8_t> data;
};
// Shared state of the registry functions below and the entry point, which empties it for each
// input. The map is sorted, so a child keeps its index in enumerate as long as no key is added or
// removed.
std::map<std::string, std::map<std::string, Value>> keys;

std::string lower(std::string text) {
    for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// What a RegistryKey pointer really points at here. It holds the path and no place in the map, so
// a handle stays usable when keys changes while it is open.
struct Key {
    std::string path;
};

int32_t open_key(const char *path, RegistryKey **key) {
    // Tested before the allocation, so a failed open leaves *key alone and owes no close_key; each
    // successful one does.
    if (!keys.count(lower(path))) return kRegistryNotFound;
    *key = reinterpret_cast<RegistryKey *>(new Key{lower(path)});
    return kRegistryOk;
}
int32_t create_key(const char *path, RegistryKey **key) {
    keys[lower(path)];
    return open_key(path, key);
}
// *size goes in as the room in data and comes out as the size of the value. With room for 1000
// bytes and 1200 stored, the answer is kRegistryMoreData with *size 1200, and data and *type stay
// untouched.
int32_t query(RegistryKey *key, const char *name, uint32_t *type, uint8_t *data, uint32_t *size) {
    auto &values = keys[reinterpret_cast<Key *>(key)->path];
    auto found = values.find(lower(name));
    if (found == values.end()) return kRegistryNotFound;
    if (found->second.data.size() > *size) {
        *size = static_cast<uint32_t>(found->second.data.size());
        return kRegistryMoreData;
    }
    *type = found->second.type;
    *size = static_cast<uint32_t>(found->second.data.size());
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (*size) memcpy(data, found->second.data.data(), *size);
    return kRegistryOk;
}
int32_t set(RegistryKey *key, const char *name, uint32_t type, const uint8_t *data, uint32_t size) {
    keys[reinterpret_cast<Key *>(key)->path][lower(name)] = {type, std::vector<uint8_t>(data, data + size)};
    return kRegistryOk;
}
// Walks the whole map on each call and counts direct children until index is reached. With h1 and
// h3 below the key, index 0 gives h1, 1 gives h3 and 2 ends the list.
int32_t enumerate(RegistryKey *key, uint32_t index, char *name, uint32_t bytes) {
    const std::string prefix = reinterpret_cast<Key *>(key)->path + "\\";
    uint32_t seen = 0;
    for (const auto &[path, values] : keys) {
        // A further backslash after the prefix marks a grandchild, which must not use up an index.
        if (path.compare(0, prefix.size(), prefix) != 0 || path.find('\\', prefix.size()) != std::string::npos)
            continue;
        if (seen++ != index) continue;
        const std::string child = path.substr(prefix.size());
        if (child.size() + 1 > bytes) return kRegistryMoreData;
        memcpy(name, child.c_str(), child.size() + 1);
        return kRegistryOk;
    }
    return kRegistryNoMoreItems;
}
int32_t remove_key(const char *path) { return keys.erase(lower(path)) ? kRegistryOk : kRegistryNotFound; }
void close_key(RegistryKey *key) { delete reinterpret_cast<Key *>(key); }

const char *const kValueNames[] = {
    "opt_update",  "opt_gethints", "opt_attempts", "opt_usedefaults", "opt_random", "opt_month",
    "opt_day",     "opt_year",     "opt_cgi",      "opt_url",         "opt_backupurl", "opt_referrer",
    "last_download_month", "last_download_day", "last_download_year", "start_month", "start_day",
    "start_year",  "end_month",    "end_day",      "end_year",        "line1",      "line2", "url",
};

void VELMORA_CALLBACK ignore(const char *, const char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Platform table = [] {
        TestPlatform::install();
        return with_registry(platform(), {create_key, open_key, query, set, enumerate, remove_key, close_key});
    }();
    platform_install(&table);
    keys.clear();
    library_state_reset();
    _velmora_init("Fuzz", 0, 0, nullptr, nullptr, nullptr, 1, 0, 0, nullptr, ignore, nullptr);
    const std::string app = std::string(kProductKeyPath) + "\\fuzz";
    keys[lower(kProductKeyPath)];
    keys[app];
    // Records: key selector, value selector, type, length, data.
    size_t at = 0;
    // A record needs its four header bytes; a tail of one to three bytes is dropped.
    while (at + 4 <= size) {
        const uint8_t which_key = data[at], which_value = data[at + 1], type = data[at + 2];
        size_t length = data[at + 3];
        if (length == 255) length = 1200;  // beyond the 1000-byte room
        at += 4;
        std::vector<uint8_t> bytes(length);
        // When the input runs out, the rest is filled with the index, so even a short input makes
        // values of full length: 10 bytes claimed with 4 left end in 4, 5, 6, 7, 8, 9.
        for (size_t i = 0; i < length; i++) bytes[i] = at < size ? data[at++] : static_cast<uint8_t>(i);
        // Selector 8 picks the application's key, as 8 % 4 is 0; selector 5 picks h5 and 7 picks
        // h0.
        const std::string key = which_key % 4 == 0 ? app : app + "\\h" + std::to_string(which_key % 7);
        // A later record for the same key and name replaces the earlier one. Types stay within 0
        // to 7.
        keys[key][kValueNames[which_value % (sizeof kValueNames / sizeof *kValueNames)]] = {type % 8u, bytes};
    }
    // Takes the first bytes of the same input again, zero to nine of them, so the value's size
    // varies as well as its content.
    keys[lower(kProductKeyPath)]["connectionfix"] = {4, std::vector<uint8_t>(data, data + (size < 9 ? size : 9))};

    load_stored_hints();
    load_last_download_date();
    load_stored_options();
    load_stored_connectionfix();
    {
        LibraryLock lock;
        for (int32_t i = 0; i < g_hints.count; i++) {
            const HintRecord *record = g_hints.entries[i];
            // strnlen answers the full limit just when no terminator lies within the field, so a
            // text that fills it to the last byte fails.
            if (strnlen(record->id, kTextFieldBytes) == kTextFieldBytes) abort();
            if (strnlen(record->url, kTextFieldBytes) == kTextFieldBytes) abort();
        }
        if (strnlen(g_settings.options.cgi, kTextFieldBytes) == kTextFieldBytes) abort();
    }
    library_state_reset();
    return 0;
}
