#include "net/host_lookup.h"

#include <cstring>
#include <new>

#include "platform/platform.h"
#include "platform/network_entries.h"

namespace {

constexpr char kSocketModule[] = "wsock32";

// How often a waiting caller looks at the lookup and at its stop signal.
constexpr uint32_t kLookupPollMilliseconds = 10;

constexpr int32_t kRunning = 0;
constexpr int32_t kFound = 1;
constexpr int32_t kNotFound = 2;

bool first_address(const WinsockHostent *entry, uint8_t address[4]) {
    if (!entry || entry->h_addrtype != kWinsockAfInet || entry->h_length != 4 || !entry->h_addr_list ||
        !entry->h_addr_list[0])
        return false;
    memcpy(address, entry->h_addr_list[0], 4);
    return true;
}

// Shared by the caller and the lookup thread; the last one to let go of it
// releases it, so either may go first.
struct PendingLookup {
    std::atomic<int32_t> holders{2};
    std::atomic<int32_t> outcome{kRunning};
    char name[kLookupNameBytes];
    uint8_t address[4] = {};
};

void let_go(PendingLookup *lookup) {
    if (lookup->holders.fetch_sub(1) == 1) {
        lookup->~PendingLookup();
        platform().release_record(lookup);
    }
}

// On the lookup thread: everything it uses is its own, since the caller may
// have returned long before.
bool lookup_with_own_module(const char *name, uint8_t address[4]) {
    PlatformModule *const module = platform().module_load(kSocketModule);
    if (!module) return false;
    const auto startup = winsock_entry_of<winsock_entry::startup>(module);
    const auto gethostbyname = winsock_entry_of<winsock_entry::gethostbyname>(module);
    const auto cleanup = winsock_entry_of<winsock_entry::cleanup>(module);
    bool found = false;
    WinsockData data;
    if (startup && gethostbyname && cleanup && startup(kWinsockVersion11, &data) == 0) {
        found = first_address(gethostbyname(name), address);
        cleanup();
    }
    platform().module_free(module);
    return found;
}

void run_lookup(void *raw) {
    PendingLookup *const lookup = static_cast<PendingLookup *>(raw);
    uint8_t address[4];
    const bool found = lookup_with_own_module(lookup->name, address);
    if (found) memcpy(lookup->address, address, sizeof address);
    lookup->outcome.store(found ? kFound : kNotFound);
    let_go(lookup);
}

LookupResult lookup_here(const char *name, GetHostByNameFn gethostbyname, uint8_t address[4]) {
    return first_address(gethostbyname(name), address) ? LookupResult::Found : LookupResult::NotFound;
}

LookupResult lookup_here_alone(const char *name, GetHostByNameFn, uint8_t address[4]) {
    return lookup_with_own_module(name, address) ? LookupResult::Found : LookupResult::NotFound;
}

using LookupHere = LookupResult (*)(const char *name, GetHostByNameFn gethostbyname, uint8_t address[4]);

// On a thread of its own while stop is watched; here, when it is not or when
// no thread can be had.
LookupResult lookup(const char *name, GetHostByNameFn gethostbyname, StopSignal stop, uint8_t address[4],
                    LookupHere here) {
    const size_t length = strlen(name);
    if (length >= kLookupNameBytes) return LookupResult::NotFound;
    if (!stop.watched()) return here(name, gethostbyname, address);
    if (stop.requested()) return LookupResult::Stopped;

    void *const room = platform().allocate_record(sizeof(PendingLookup));
    if (!room) return here(name, gethostbyname, address);
    PendingLookup *const pending = new (room) PendingLookup();
    memcpy(pending->name, name, length + 1);
    if (!platform().thread_start_detached(run_lookup, pending)) {
        pending->~PendingLookup();
        platform().release_record(room);
        return here(name, gethostbyname, address);
    }

    int32_t outcome;
    while ((outcome = pending->outcome.load()) == kRunning) {
        if (stop.requested()) {
            let_go(pending);  // the thread releases it when its call returns
            return LookupResult::Stopped;
        }
        platform().sleep_milliseconds(kLookupPollMilliseconds);
    }
    if (outcome == kFound) memcpy(address, pending->address, sizeof pending->address);
    let_go(pending);
    return outcome == kFound ? LookupResult::Found : LookupResult::NotFound;
}

}  // namespace

LookupResult lookup_host(const char *name, GetHostByNameFn gethostbyname, StopSignal stop, uint8_t address[4]) {
    return lookup(name, gethostbyname, stop, address, lookup_here);
}

LookupResult lookup_host_alone(const char *name, StopSignal stop, uint8_t address[4]) {
    return lookup(name, nullptr, stop, address, lookup_here_alone);
}
