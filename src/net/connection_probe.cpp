#include "net/connection_probe.h"

#include "net/host_lookup.h"
#include "platform/network_entries.h"
#include "platform/platform.h"

#ifndef VELMORA_PROBE_HOST
#error "the build sets VELMORA_PROBE_HOST"
#endif

const char kProbeHost[] = VELMORA_PROBE_HOST;

namespace {

constexpr char kRasModule[] = "rasapi32";
constexpr char kInternetModule[] = "wininet";

// Room for ten connections; more make the enumeration fail, which counts
// as not reachable.
constexpr uint32_t kRasConnections = 10;
constexpr uint32_t kRasBufferBytes = kRasConnections * sizeof(RasConnection);
static_assert(kRasBufferBytes == 4120, "ten RASCONN records of 412 bytes");

// Failed and NotConnected stay apart because only NotConnected lets WinINet be asked; Failed ends
// the probe with 0.
enum class RasAnswer { Failed, Connected, NotConnected };

// Enumerates the RAS connections into a buffer that the caller releases
// (after freeing the module), and asks each one's state in turn.
RasAnswer ask_ras(PlatformModule *ras, void **buffer) {
    const auto enumerate = module_entry_as<RasEnumConnectionsFn>(ras, "RasEnumConnectionsA");
    const auto status_of = module_entry_as<RasGetConnectStatusFn>(ras, "RasGetConnectStatusA");
    if (!enumerate || !status_of) return RasAnswer::Failed;
    *buffer = platform().allocate_buffer(kRasBufferBytes);
    if (!*buffer) return RasAnswer::Failed;
    RasConnection *const connections = static_cast<RasConnection *>(*buffer);
    // RasEnumConnectionsA reads the record size from the first record, so it must be set before
    // the call.
    connections[0].size = sizeof(RasConnection);
    uint32_t bytes = kRasBufferBytes;
    uint32_t count = 0;
    if (enumerate(connections, &bytes, &count) != 0) return RasAnswer::Failed;
    // A count beyond the buffer cannot be real; never read past it.
    if (count > kRasConnections) count = kRasConnections;
    // The first connected entry settles the answer, but a status call that fails before one is
    // found gives Failed without looking at the rest. A count of 0 falls through to NotConnected.
    for (uint32_t i = 0; i < count; i++) {
        RasConnectionStatus status;
        status.size = sizeof status;
        if (status_of(connections[i].handle, &status) != 0) return RasAnswer::Failed;
        if (status.state == kRasConnected) return RasAnswer::Connected;
    }
    return RasAnswer::NotConnected;
}

bool wininet_connected() {
    PlatformModule *const wininet = platform().module_load(kInternetModule);
    if (!wininet) return false;
    const auto connected = module_entry_as<InternetGetConnectedStateFn>(wininet, "InternetGetConnectedState");
    const bool answer = connected && connected(nullptr, 0) == 1;
    // Freed only after the call above, since the entry point lies inside the module.
    platform().module_free(wininet);
    return answer;
}

}  // namespace

int32_t probe_lookup(StopSignal stop) {
    uint8_t address[4];
    return lookup_host_alone(kProbeHost, stop, address) == LookupResult::Found ? 1 : 0;
}

int32_t probe_connection(int32_t connectionfix, StopSignal stop) {
    PlatformModule *const ras = platform().module_load(kRasModule);
    if (!ras) return probe_lookup(stop);
    void *buffer = nullptr;
    const RasAnswer answer = ask_ras(ras, &buffer);
    platform().module_free(ras);
    // The buffer can be set even when ask_ras failed, so the pointer decides here and not the
    // answer.
    if (buffer) platform().release_buffer(buffer);
    switch (answer) {
        case RasAnswer::Failed:
            return 0;
        case RasAnswer::Connected:
            return probe_lookup(stop);
        case RasAnswer::NotConnected:
            break;
    }
    // With 1, finding no connected RAS entry is final; any other value gives WinINet a say.
    if (connectionfix == 1) return 0;
    return wininet_connected() ? probe_lookup(stop) : 0;
}
