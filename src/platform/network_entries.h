// The system entry points that the network code looks up by name, declared
// here with the layouts of 32-bit Windows: Windows Sockets 1.1 ("wsock32"),
// Remote Access Service ("rasapi32") and WinINet ("wininet"). The library
// never includes the system's own headers for these; only what it reads or
// passes is declared, and where a record is larger than what is read, the
// rest is padding of the right size.
#ifndef VELMORA_NETWORK_ENTRIES_H
#define VELMORA_NETWORK_ENTRIES_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// --- Windows Sockets 1.1 -------------------------------------------------

// SOCKET: an unsigned integer as wide as a pointer.
using WinsockSocket = uintptr_t;

constexpr WinsockSocket kWinsockInvalidSocket = ~static_cast<WinsockSocket>(0);  // INVALID_SOCKET
constexpr int32_t kWinsockError = -1;                                           // SOCKET_ERROR
constexpr uint16_t kWinsockVersion11 = 0x0101;  // what WSAStartup is asked for

constexpr int32_t kWinsockAfInet = 2;        // AF_INET
constexpr int32_t kWinsockSockStream = 1;    // SOCK_STREAM
constexpr int32_t kWinsockSolSocket = 0xffff;  // SOL_SOCKET
constexpr int32_t kWinsockSoError = 0x1007;     // SO_ERROR: an int, the pending error
constexpr int32_t kWinsockFionbio = static_cast<int32_t>(0x8004667eu);  // FIONBIO: non-blocking mode
constexpr int32_t kWinsockWouldBlock = 10035;  // WSAEWOULDBLOCK, also an unfinished connect

// WSADATA: filled by WSAStartup and never read here. Its size differs
// between 32-bit (400 bytes) and 64-bit (408) Windows; this holds either.
struct WinsockData {
    alignas(8) unsigned char bytes[512];
};

// hostent, as gethostbyname gives it. The short fields sit between the
// pointers as Windows has them (POSIX uses int there).
struct WinsockHostent {
    char *h_name;
    char **h_aliases;
    int16_t h_addrtype;
    int16_t h_length;
    char **h_addr_list;  // null-terminated; each entry h_length bytes
};
static_assert(offsetof(WinsockHostent, h_addrtype) == 2 * sizeof(void *), "hostent layout");
static_assert(sizeof(void *) != 4 || sizeof(WinsockHostent) == 16, "hostent of 32-bit Windows");

// sockaddr_in: 16 bytes. The family is in host byte order, the port and the
// address in network byte order.
struct WinsockAddressIn {
    uint16_t family;
    uint16_t port;
    uint8_t address[4];
    uint8_t zero[8];
};
static_assert(sizeof(WinsockAddressIn) == 16, "IPv4 socket address is 16 bytes");

// fd_set: a count, then that many sockets (at most FD_SETSIZE, 64).
constexpr uint32_t kWinsockSetSize = 64;
struct WinsockSocketSet {
    uint32_t count;
    WinsockSocket sockets[kWinsockSetSize];
};

// timeval: two longs, 32 bits on every Windows.
struct WinsockTimeval {
    int32_t seconds;
    int32_t microseconds;
};

using WsaStartupFn = int32_t(PLATFORM_API *)(uint16_t version, WinsockData *data);
using GetHostByNameFn = WinsockHostent *(PLATFORM_API *)(const char *name);
using WsaCleanupFn = int32_t(PLATFORM_API *)();
using SocketFn = WinsockSocket(PLATFORM_API *)(int32_t family, int32_t type, int32_t protocol);
using ConnectFn = int32_t(PLATFORM_API *)(WinsockSocket socket, const WinsockAddressIn *address,
                                          int32_t address_bytes);
using CloseSocketFn = int32_t(PLATFORM_API *)(WinsockSocket socket);
using SendFn = int32_t(PLATFORM_API *)(WinsockSocket socket, const char *data, int32_t bytes, int32_t flags);
using RecvFn = int32_t(PLATFORM_API *)(WinsockSocket socket, char *data, int32_t bytes, int32_t flags);
using HtonsFn = uint16_t(PLATFORM_API *)(uint16_t value);
using GetSockOptFn = int32_t(PLATFORM_API *)(WinsockSocket socket, int32_t level, int32_t name, char *value,
                                             int32_t *value_bytes);
using IoctlSocketFn = int32_t(PLATFORM_API *)(WinsockSocket socket, int32_t command, uint32_t *argument);
// The first argument is ignored on Windows. The sets are rewritten to hold
// the sockets that are ready; the result counts them, 0 after the time-out.
using SelectFn = int32_t(PLATFORM_API *)(int32_t ignored, WinsockSocketSet *readable, WinsockSocketSet *writable,
                                         WinsockSocketSet *failed, const WinsockTimeval *timeout);
using WsaGetLastErrorFn = int32_t(PLATFORM_API *)();

// Every entry of wsock32 that the library calls: its field in a table of
// the calls, its name in the module and its type. The HTTP client looks them
// up in this order.
#define WINSOCK_ENTRIES(X)                            \
    X(startup, WSAStartup, WsaStartupFn)             \
    X(gethostbyname, gethostbyname, GetHostByNameFn) \
    X(cleanup, WSACleanup, WsaCleanupFn)             \
    X(socket, socket, SocketFn)                      \
    X(connect, connect, ConnectFn)                   \
    X(closesocket, closesocket, CloseSocketFn)       \
    X(send, send, SendFn)                            \
    X(recv, recv, RecvFn)                            \
    X(htons, htons, HtonsFn)                         \
    X(ioctlsocket, ioctlsocket, IoctlSocketFn)       \
    X(select, select, SelectFn)                      \
    X(getsockopt, getsockopt, GetSockOptFn)          \
    X(last_error, WSAGetLastError, WsaGetLastErrorFn)

// One type for each of those entries, named by its field: winsock_entry::recv
// has the entry's kName and its Type.
namespace winsock_entry {
#define VELMORA_WINSOCK_ENTRY_TYPE(field, name, Fn) \
    struct field {                                  \
        using Type = Fn;                            \
        static constexpr char kName[] = #name;      \
    };
WINSOCK_ENTRIES(VELMORA_WINSOCK_ENTRY_TYPE)
#undef VELMORA_WINSOCK_ENTRY_TYPE
}  // namespace winsock_entry

// --- Remote Access Service ------------------------------------------------

// RASCONNA in the 412-byte layout of 32-bit Windows. Only the size field
// and the connection handle (32 bits there) are read.
struct RasConnection {
    uint32_t size;
    uint32_t handle;          // HRASCONN
    unsigned char rest[404];  // entry, device type and name, phone book, subentry
};
static_assert(sizeof(RasConnection) == 412, "RASCONN of 32-bit Windows");
static_assert(offsetof(RasConnection, handle) == 4, "RASCONN handle offset");

// RASCONNSTATUSA in the 160-byte layout. Only the state is read.
struct RasConnectionStatus {
    uint32_t size;
    uint32_t state;           // RASCONNSTATE
    unsigned char rest[152];  // error, device type and name
};
static_assert(sizeof(RasConnectionStatus) == 160, "RASCONNSTATUS of 32-bit Windows");
static_assert(offsetof(RasConnectionStatus, state) == 4, "RASCONNSTATUS state offset");

constexpr uint32_t kRasConnected = 0x2000;  // RASCS_Connected

using RasEnumConnectionsFn = uint32_t(PLATFORM_API *)(RasConnection *connections, uint32_t *bytes,
                                                      uint32_t *count);
using RasGetConnectStatusFn = uint32_t(PLATFORM_API *)(uint32_t handle, RasConnectionStatus *status);

// --- WinINet ----------------------------------------------------------------

using InternetGetConnectedStateFn = int32_t(PLATFORM_API *)(uint32_t *flags, uint32_t reserved);

// The entry point of that name from a loaded module, as its own type.
template <typename Fn>
Fn module_entry_as(PlatformModule *module, const char *name) {
    return reinterpret_cast<Fn>(platform().module_entry(module, name));
}

// That wsock32 entry from the loaded module; null when the module lacks it.
template <typename Entry>
typename Entry::Type winsock_entry_of(PlatformModule *module) {
    return module_entry_as<typename Entry::Type>(module, Entry::kName);
}

#endif  // VELMORA_NETWORK_ENTRIES_H
