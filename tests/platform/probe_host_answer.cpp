#include "probe_host_answer.h"

#include <atomic>
#include <cstring>

#include "net/connection_probe.h"
#include "platform/network_entries.h"

namespace {

std::atomic<GetHostByNameFn> system_gethostbyname{nullptr};

// Never written, so every thread may be handed the same entry.
char loopback[4] = {127, 0, 0, 1};
char *addresses[] = {loopback, nullptr};
char *no_aliases[] = {nullptr};
WinsockHostent probe_entry = {const_cast<char *>(kProbeHost), no_aliases, static_cast<int16_t>(kWinsockAfInet),
                              4, addresses};

WinsockHostent *PLATFORM_API gethostbyname(const char *name) {
    if (name && strcmp(name, kProbeHost) == 0) return &probe_entry;
    return system_gethostbyname.load()(name);
}

}  // namespace

void *probe_host_answer_entry(const char *name, void *system_entry) {
    if (!system_entry || strcmp(name, "gethostbyname") != 0) return system_entry;
    // Stored before the wrapper is handed out, because the wrapper calls through it without a
    // check.
    system_gethostbyname.store(reinterpret_cast<GetHostByNameFn>(system_entry));
    return reinterpret_cast<void *>(gethostbyname);
}
