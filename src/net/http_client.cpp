#include "net/http_client.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "api/text_field.h"
#include "net/winsock.h"
#include "platform/platform.h"

namespace {

constexpr char kSocketModule[] = "wsock32";
constexpr char kScheme[] = "http://";  // compared case-sensitively
constexpr size_t kSchemeLength = sizeof kScheme - 1;
constexpr uint16_t kHttpPort = 80;

constexpr size_t kHostBytes = 200;     // 199 characters and the terminator
constexpr size_t kRequestBytes = 400;  // 399 characters and the terminator
constexpr size_t kChunkBytes = 2048;   // one recv

// "GET <path> HTTP/1.0\r\nReferer: zorvu\r\nHost: <host>\n\r\n": the Host
// line ends with a bare LF, then the empty line.
constexpr char kRequestStart[] = "GET ";
constexpr char kRequestMiddle[] = " HTTP/1.0\r\nReferer: zorvu\r\nHost: ";
constexpr char kRequestEnd[] = "\n\r\n";

// Both texts must occur in one received chunk for the answer to count.
constexpr char kAcceptProtocol[] = "HTTP";
constexpr char kAcceptStatus[] = "200 OK";

std::atomic<uint32_t> timeout_milliseconds{kHttpTimeoutMilliseconds};

struct SocketCalls {
    WsaStartupFn startup;
    GetHostByNameFn gethostbyname;
    WsaCleanupFn cleanup;
    SocketFn socket;
    ConnectFn connect;
    CloseSocketFn closesocket;
    SendFn send;
    RecvFn recv;
    HtonsFn htons;
    SetSockOptFn setsockopt;
};

template <typename Fn>
bool find_entry(PlatformModule *module, const char *name, Fn *entry) {
    *entry = module_entry_as<Fn>(module, name);
    return *entry != nullptr;
}

// In this order, stopping at the first one missing.
bool find_socket_calls(PlatformModule *module, SocketCalls *calls) {
    return find_entry(module, "WSAStartup", &calls->startup) &&
           find_entry(module, "gethostbyname", &calls->gethostbyname) &&
           find_entry(module, "WSACleanup", &calls->cleanup) && find_entry(module, "socket", &calls->socket) &&
           find_entry(module, "connect", &calls->connect) &&
           find_entry(module, "closesocket", &calls->closesocket) && find_entry(module, "send", &calls->send) &&
           find_entry(module, "recv", &calls->recv) && find_entry(module, "htons", &calls->htons) &&
           find_entry(module, "setsockopt", &calls->setsockopt);
}

// The received bytes are not a terminated text: search them by count.
bool chunk_holds(const char *chunk, size_t bytes, const char *text) {
    const size_t length = strlen(text);
    const char *at = chunk;
    const char *const end = chunk + bytes;
    while (static_cast<size_t>(end - at) >= length) {
        at = static_cast<const char *>(memchr(at, text[0], static_cast<size_t>(end - at) - length + 1));
        if (!at) return false;
        if (memcmp(at, text, length) == 0) return true;
        at++;
    }
    return false;
}

// What one fetch holds. finish() is the one way out once the module is
// loaded: it releases socket, Windows Sockets, file and module, in that
// order, whatever was acquired.
struct Fetch {
    PlatformModule *module = nullptr;
    SocketCalls calls = {};
    bool started = false;
    WinsockSocket socket = kWinsockInvalidSocket;
    FILE *file = nullptr;

    int32_t finish(int32_t result) {
        if (socket != kWinsockInvalidSocket) calls.closesocket(socket);
        if (started) calls.cleanup();
        // The last buffered bytes reach the file only here; losing them is
        // a short write like any other.
        if (file && fclose(file) != 0 && result >= 0) result = kHttpShortWrite;
        platform().module_free(module);
        return result;
    }
};

void set_timeouts(const Fetch &fetch) {
    // Windows takes a DWORD of milliseconds. A socket that refuses the
    // option still works, only without the limit.
    const uint32_t milliseconds = timeout_milliseconds.load(std::memory_order_relaxed);
    const char *value = reinterpret_cast<const char *>(&milliseconds);
    fetch.calls.setsockopt(fetch.socket, kWinsockSolSocket, kWinsockSoSndTimeo, value, sizeof milliseconds);
    fetch.calls.setsockopt(fetch.socket, kWinsockSolSocket, kWinsockSoRcvTimeo, value, sizeof milliseconds);
}

}  // namespace

void http_set_timeout_ms_for_tests(uint32_t milliseconds) {
    timeout_milliseconds.store(milliseconds != 0 ? milliseconds : kHttpTimeoutMilliseconds,
                               std::memory_order_relaxed);
}

int32_t http_get_file(const char *url, const char *file_name) {
    Fetch fetch;
    fetch.module = platform().module_load(kSocketModule);
    if (!fetch.module) return kHttpNoSocketModule;
    if (!find_socket_calls(fetch.module, &fetch.calls)) return fetch.finish(kHttpNoSocketModule);

    const bool has_scheme = strncmp(url, kScheme, kSchemeLength) == 0;
    WinsockData data;
    if (fetch.calls.startup(kWinsockVersion11, &data) != 0) return fetch.finish(kHttpNoStartup);
    fetch.started = true;

    // A url without the scheme is split and requested the same way, its
    // host starting at the first character.
    const char *const host_start = has_scheme ? url + kSchemeLength : url;
    const char *const slash = strchr(host_start, '/');
    const size_t host_length = slash ? static_cast<size_t>(slash - host_start) : strlen(host_start);
    const char *const path = slash ? slash : "/";

    // A cut name or request would fetch something else than was asked for:
    // a text that does not fit is refused before anything goes out.
    if (host_length == 0 || host_length >= kHostBytes) return fetch.finish(kHttpNoHost);
    const size_t request_length = strlen(kRequestStart) + strlen(path) + strlen(kRequestMiddle) + host_length +
                                  strlen(kRequestEnd);
    if (request_length >= kRequestBytes) return fetch.finish(kHttpNotAccepted);

    char host[kHostBytes];
    memcpy(host, host_start, host_length);
    host[host_length] = 0;
    char request[kRequestBytes];
    size_t used = text_append(request, sizeof request, 0, kRequestStart);
    used = text_append(request, sizeof request, used, path);
    used = text_append(request, sizeof request, used, kRequestMiddle);
    used = text_append(request, sizeof request, used, host);
    used = text_append(request, sizeof request, used, kRequestEnd);

    const WinsockHostent *const entry = fetch.calls.gethostbyname(host);
    if (!entry || entry->h_addrtype != kWinsockAfInet || entry->h_length != 4 || !entry->h_addr_list ||
        !entry->h_addr_list[0])
        return fetch.finish(kHttpNoHost);

    fetch.socket = fetch.calls.socket(kWinsockAfInet, kWinsockSockStream, 0);
    if (fetch.socket == kWinsockInvalidSocket) return fetch.finish(kHttpNoSocket);
    set_timeouts(fetch);

    WinsockAddressIn address = {};
    address.family = kWinsockAfInet;
    address.port = fetch.calls.htons(kHttpPort);
    memcpy(address.address, entry->h_addr_list[0], sizeof address.address);
    if (fetch.calls.connect(fetch.socket, &address, sizeof address) != 0)
        return fetch.finish(kHttpNoConnection);

    // One send; a count short of the length is not a failure.
    if (fetch.calls.send(fetch.socket, request, static_cast<int32_t>(used), 0) < 0)
        return fetch.finish(kHttpNotAccepted);

    fetch.file = fopen(file_name, "w");
    if (!fetch.file) return fetch.finish(kHttpNoFile);

    char chunk[kChunkBytes];
    int64_t total = 0;
    bool accepted = false;
    for (;;) {
        const int32_t count = fetch.calls.recv(fetch.socket, chunk, static_cast<int32_t>(kChunkBytes), 0);
        if (count == 0) break;  // the server has closed the connection
        // An error, a reset or a time-out: the answer is incomplete.
        if (count < 0 || static_cast<size_t>(count) > kChunkBytes) return fetch.finish(kHttpNotAccepted);
        total += count;
        if (fwrite(chunk, 1, static_cast<size_t>(count), fetch.file) < static_cast<size_t>(count))
            return fetch.finish(kHttpShortWrite);
        if (!accepted)
            accepted = chunk_holds(chunk, static_cast<size_t>(count), kAcceptProtocol) &&
                       chunk_holds(chunk, static_cast<size_t>(count), kAcceptStatus);
    }
    // Beyond 2 GiB the count stays at its largest value, still a success.
    const int32_t received = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
    return fetch.finish(accepted ? received : kHttpNotAccepted);
}
