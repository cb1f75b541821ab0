// The system modules that the library loads by name, built in: "wsock32"
// is the BSD socket calls behind the Windows Sockets 1.1 signatures that the
// library declares. RAS and WinINet have no counterpart here, so they do
// not exist, as on a Windows machine without them.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

#include "platform/system_modules.h"
#include "platform/network_entries.h"

struct ModuleEntry {
    const char *name;
    void *entry;
};

struct PlatformModule {
    const char *name;
    const ModuleEntry *entries;
    size_t count;
};

namespace {

int32_t winsock_startup(uint16_t version, WinsockData *data) {
    memset(data, 0, sizeof *data);
    // wVersion and wHighVersion lead the record on every Windows.
    memcpy(data->bytes, &version, sizeof version);
    memcpy(data->bytes + sizeof version, &version, sizeof version);
    return 0;
}

int32_t winsock_cleanup() { return 0; }

// Windows keeps one hostent per thread, valid until that thread's next call.
constexpr size_t kHostNameBytes = 256;
constexpr size_t kHostAddresses = 8;

struct HostEntry {
    WinsockHostent hostent;
    char name[kHostNameBytes];
    char *aliases[1];
    char *address_list[kHostAddresses + 1];
    uint8_t addresses[kHostAddresses][4];
};

thread_local HostEntry host_entry;

WinsockHostent *winsock_gethostbyname(const char *name) {
    if (!name) return nullptr;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return nullptr;
    HostEntry &entry = host_entry;
    size_t count = 0;
    for (const struct addrinfo *at = found; at && count < kHostAddresses; at = at->ai_next) {
        if (at->ai_family != AF_INET || at->ai_addrlen < sizeof(struct sockaddr_in)) continue;
        const struct sockaddr_in *address = reinterpret_cast<const struct sockaddr_in *>(at->ai_addr);
        memcpy(entry.addresses[count], &address->sin_addr, 4);
        entry.address_list[count] = reinterpret_cast<char *>(entry.addresses[count]);
        count++;
    }
    freeaddrinfo(found);
    if (count == 0) return nullptr;
    entry.address_list[count] = nullptr;
    strncpy(entry.name, name, sizeof entry.name - 1);
    entry.name[sizeof entry.name - 1] = 0;
    entry.aliases[0] = nullptr;
    entry.hostent.h_name = entry.name;
    entry.hostent.h_aliases = entry.aliases;
    entry.hostent.h_addrtype = static_cast<int16_t>(kWinsockAfInet);
    entry.hostent.h_length = 4;
    entry.hostent.h_addr_list = entry.address_list;
    return &entry.hostent;
}

// The few non-blocking calls' answers that the library tells apart keep
// their Windows numbers; any other failure is a generic one.
constexpr int32_t kWinsockGenericError = 10022;  // WSAEINVAL

thread_local int32_t last_error = 0;

int32_t failed_with(int error) {
    last_error = error == EINPROGRESS || error == EAGAIN || error == EWOULDBLOCK ? kWinsockWouldBlock
                                                                                : kWinsockGenericError;
    return kWinsockError;
}

// A socket value that is no descriptor gives -1, which every call refuses.
int descriptor(WinsockSocket socket) {
    return socket <= static_cast<WinsockSocket>(INT_MAX) ? static_cast<int>(socket) : -1;
}

WinsockSocket winsock_socket(int32_t family, int32_t type, int32_t protocol) {
    if (family != kWinsockAfInet || type != kWinsockSockStream) return kWinsockInvalidSocket;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    return fd < 0 ? kWinsockInvalidSocket : static_cast<WinsockSocket>(fd);
}

int32_t winsock_connect(WinsockSocket socket, const WinsockAddressIn *address, int32_t address_bytes) {
    if (!address || address_bytes < static_cast<int32_t>(sizeof *address) || address->family != kWinsockAfInet)
        return failed_with(EINVAL);
    struct sockaddr_in target;
    memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = address->port;  // both in network byte order
    memcpy(&target.sin_addr, address->address, sizeof address->address);
    const int result =
        ::connect(descriptor(socket), reinterpret_cast<const struct sockaddr *>(&target), sizeof target);
    return result == 0 ? 0 : failed_with(errno);
}

int32_t winsock_closesocket(WinsockSocket socket) { return close(descriptor(socket)) == 0 ? 0 : kWinsockError; }

int32_t winsock_send(WinsockSocket socket, const char *data, int32_t bytes, int32_t flags) {
    if (bytes < 0 || flags != 0) return failed_with(EINVAL);
    // A peer that has gone away gives an error, not a signal that would end
    // the host's process.
    ssize_t sent;
    do {
        sent = ::send(descriptor(socket), data, static_cast<size_t>(bytes), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? failed_with(errno) : static_cast<int32_t>(sent);
}

int32_t winsock_recv(WinsockSocket socket, char *data, int32_t bytes, int32_t flags) {
    if (bytes < 0 || flags != 0) return failed_with(EINVAL);
    ssize_t received;
    do {
        received = ::recv(descriptor(socket), data, static_cast<size_t>(bytes), 0);
    } while (received < 0 && errno == EINTR);
    return received < 0 ? failed_with(errno) : static_cast<int32_t>(received);
}

uint16_t winsock_htons(uint16_t value) { return htons(value); }

int32_t winsock_last_error() { return last_error; }

int32_t winsock_ioctlsocket(WinsockSocket socket, int32_t command, uint32_t *argument) {
    if (command != kWinsockFionbio || !argument) return failed_with(EINVAL);
    const int fd = descriptor(socket);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return failed_with(errno);
    const int wanted = *argument != 0 ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return fcntl(fd, F_SETFL, wanted) == 0 ? 0 : failed_with(errno);
}

// Only the pending error is known, as an int.
int32_t winsock_getsockopt(WinsockSocket socket, int32_t level, int32_t name, char *value, int32_t *value_bytes) {
    if (level != kWinsockSolSocket || name != kWinsockSoError || !value || !value_bytes ||
        *value_bytes < static_cast<int32_t>(sizeof(int32_t)))
        return failed_with(EINVAL);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(descriptor(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return failed_with(errno);
    const int32_t answer = error;
    memcpy(value, &answer, sizeof answer);
    *value_bytes = sizeof answer;
    return 0;
}

// Windows' meaning of the three sets, for a socket being connected too: the
// write set holds it once connected, the failure set once that failed.
int32_t winsock_select(int32_t, WinsockSocketSet *readable, WinsockSocketSet *writable, WinsockSocketSet *failed,
                       const WinsockTimeval *timeout) {
    struct pollfd polls[3 * kWinsockSetSize];
    struct Asked {
        WinsockSocketSet *set;
        short events;
    };
    const Asked asked[3] = {{readable, POLLIN}, {writable, POLLOUT}, {failed, POLLOUT}};
    nfds_t count = 0;
    for (const Asked &a : asked) {
        if (!a.set) continue;
        if (a.set->count > kWinsockSetSize) return failed_with(EINVAL);
        for (uint32_t i = 0; i < a.set->count; i++) polls[count++] = {descriptor(a.set->sockets[i]), a.events, 0};
    }
    int milliseconds = -1;
    if (timeout) {
        if (timeout->seconds < 0 || timeout->microseconds < 0) return failed_with(EINVAL);
        const int64_t wanted = int64_t{timeout->seconds} * 1000 + timeout->microseconds / 1000;
        milliseconds = wanted > INT_MAX ? INT_MAX : static_cast<int>(wanted);
    }
    int result;
    do {
        result = poll(polls, count, milliseconds);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return failed_with(errno);
    // Each set keeps only its ready sockets, in place.
    int32_t ready = 0;
    nfds_t at = 0;
    for (const Asked &a : asked) {
        if (!a.set) continue;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < a.set->count; i++, at++) {
            const short events = polls[at].revents;
            const bool broken = (events & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            bool is_ready;
            if (a.set == failed) {
                is_ready = broken;
            } else if (a.set == writable) {
                is_ready = (events & POLLOUT) != 0 && !broken;
            } else {
                is_ready = events != 0;  // data, an orderly close or an error: recv tells which
            }
            if (is_ready) a.set->sockets[kept++] = a.set->sockets[i];
        }
        a.set->count = kept;
        ready += static_cast<int32_t>(kept);
    }
    return ready;
}

template <typename Fn>
void *entry_of(Fn fn) {
    return reinterpret_cast<void *>(fn);
}

// The entries of the list, each the winsock_ function of its field.
const ModuleEntry winsock_entries[] = {
#define POSIX_WINSOCK_ENTRY(field, name, Fn) {#name, entry_of<Fn>(winsock_##field)},
    WINSOCK_ENTRIES(POSIX_WINSOCK_ENTRY)
#undef POSIX_WINSOCK_ENTRY
};

PlatformModule modules[] = {
    {"wsock32", winsock_entries, sizeof winsock_entries / sizeof winsock_entries[0]},
};

// Module names are compared without regard to case, with or without the
// ".dll" that Windows adds.
bool module_named(const char *wanted, const char *name) {
    const size_t length = strlen(name);
    return strncasecmp(wanted, name, length) == 0 &&
           (wanted[length] == 0 || strcasecmp(wanted + length, ".dll") == 0);
}

}  // namespace

PlatformModule *posix_module_load(const char *name) {
    if (!name) return nullptr;
    for (PlatformModule &module : modules)
        if (module_named(name, module.name)) return &module;
    return nullptr;
}

void *posix_module_entry(PlatformModule *module, const char *name) {
    if (!module || !name) return nullptr;
    // Entry names are compared exactly, as GetProcAddress does.
    for (size_t i = 0; i < module->count; i++)
        if (strcmp(module->entries[i].name, name) == 0) return module->entries[i].entry;
    return nullptr;
}

// The modules are static tables: nothing to release.
void posix_module_free(PlatformModule *) {}
