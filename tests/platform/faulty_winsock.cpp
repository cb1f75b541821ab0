#include "faulty_winsock.h"

#include <atomic>
#include <cstring>

#include "platform/network_entries.h"
#include "test_platform.h"

namespace {

constexpr int32_t kNetworkDown = 10050;  // WSAENETDOWN
constexpr int32_t kNotReady = 10091;     // WSASYSNOTREADY, what WSAStartup gives

// The entries that fail on cue, by their fields in WINSOCK_ENTRIES; the
// others pass through as they are.
#define FAULTY_WINSOCK_ENTRIES(X) \
    X(startup)                    \
    X(gethostbyname)              \
    X(socket)                     \
    X(connect)                    \
    X(send)                       \
    X(recv)                       \
    X(ioctlsocket)                \
    X(select)                     \
    X(getsockopt)                 \
    X(last_error)

// The system's entries, as last looked up: the same on every load.
#define REAL_ENTRY(field) std::atomic<winsock_entry::field::Type> real_##field{nullptr};
// Atomic because one thread may look entries up while another calls through them.
FAULTY_WINSOCK_ENTRIES(REAL_ENTRY)
#undef REAL_ENTRY

// An injected failure stands behind the next WSAGetLastError of its thread.
thread_local bool failed_here = false;

bool inject() {
    // Assigned on every call, not only on failure: after an injected send failure, a recv that is
    // forwarded clears the flag, and last_error asks the system again.
    failed_here = TestPlatform::get().should_fail(Call::SocketCall);
    return failed_here;
}

int32_t PLATFORM_API startup(uint16_t version, WinsockData *data) {
    // WSAStartup returns its error code directly, so the injected failure is the code itself and
    // not kWinsockError.
    return inject() ? kNotReady : real_startup.load()(version, data);
}
WinsockHostent *PLATFORM_API gethostbyname(const char *name) {
    return inject() ? nullptr : real_gethostbyname.load()(name);
}
WinsockSocket PLATFORM_API socket(int32_t family, int32_t type, int32_t protocol) {
    // No real socket is opened on an injected failure, so there is none to close.
    return inject() ? kWinsockInvalidSocket : real_socket.load()(family, type, protocol);
}
int32_t PLATFORM_API connect(WinsockSocket s, const WinsockAddressIn *address, int32_t bytes) {
    return inject() ? kWinsockError : real_connect.load()(s, address, bytes);
}
int32_t PLATFORM_API send(WinsockSocket s, const char *data, int32_t bytes, int32_t flags) {
    return inject() ? kWinsockError : real_send.load()(s, data, bytes, flags);
}
int32_t PLATFORM_API recv(WinsockSocket s, char *data, int32_t bytes, int32_t flags) {
    return inject() ? kWinsockError : real_recv.load()(s, data, bytes, flags);
}
int32_t PLATFORM_API ioctlsocket(WinsockSocket s, int32_t command, uint32_t *argument) {
    return inject() ? kWinsockError : real_ioctlsocket.load()(s, command, argument);
}
int32_t PLATFORM_API select(int32_t ignored, WinsockSocketSet *readable, WinsockSocketSet *writable,
                            WinsockSocketSet *failed, const WinsockTimeval *timeout) {
    return inject() ? kWinsockError : real_select.load()(ignored, readable, writable, failed, timeout);
}
int32_t PLATFORM_API getsockopt(WinsockSocket s, int32_t level, int32_t name, char *value, int32_t *bytes) {
    return inject() ? kWinsockError : real_getsockopt.load()(s, level, name, value, bytes);
}
int32_t PLATFORM_API last_error() {
    // Used up by one read; a second goes to the system. This wrapper doesn't call inject(), so
    // reading an error is never itself a call that can fail.
    if (failed_here) {
        failed_here = false;
        return kNetworkDown;
    }
    return real_last_error.load()();
}

template <typename Fn>
void *wrap(std::atomic<Fn> &real, void *system_entry, Fn wrapper) {
    // Stored before the wrapper is handed out, so the wrapper has a target from its first call.
    real.store(reinterpret_cast<Fn>(system_entry));
    return reinterpret_cast<void *>(wrapper);
}

}  // namespace

void *faulty_winsock_entry(const char *name, void *system_entry) {
    // A missing entry stays missing instead of becoming a wrapper around null.
    if (!system_entry) return nullptr;
// Expands to one name comparison per listed field. A name that matches none, such as closesocket,
// falls through and gets the system's own entry back.
#define WRAP_ENTRY(field) \
    if (strcmp(name, winsock_entry::field::kName) == 0) return wrap(real_##field, system_entry, field);
    FAULTY_WINSOCK_ENTRIES(WRAP_ENTRY)
#undef WRAP_ENTRY
    return system_entry;
}
