// The first IPv4 address of a host name through "wsock32", in a form that a
// stop request can cut short.
#ifndef VELMORA_HOST_LOOKUP_H
#define VELMORA_HOST_LOOKUP_H

#include <cstddef>
#include <cstdint>

#include "core/stop_signal.h"
#include "platform/network_entries.h"

// Host names of up to 199 characters and the terminator.
constexpr size_t kLookupNameBytes = 200;

enum class LookupResult {
    Found,     // address holds the first IPv4 address
    NotFound,  // no entry, or none with an IPv4 address
    Stopped,   // the stop signal came first
};

// With a watched signal the lookup runs on a thread of its own, with its own
// module and Windows Sockets, and the caller waits for it in short steps,
// leaving it behind when asked to stop: a resolver that takes minutes to
// give up then holds nobody. Otherwise, or when no thread can be started,
// the caller's gethostbyname (with its Windows Sockets started) runs in the
// calling thread. A name that does not fit kLookupNameBytes is not found.
LookupResult lookup_host(const char *name, GetHostByNameFn gethostbyname, StopSignal stop, uint8_t address[4]);

// The same for a caller that holds no "wsock32" of its own: the lookup loads
// the module and starts Windows Sockets itself, in the calling thread when
// stop is not watched.
LookupResult lookup_host_alone(const char *name, StopSignal stop, uint8_t address[4]);

#endif  // VELMORA_HOST_LOOKUP_H
