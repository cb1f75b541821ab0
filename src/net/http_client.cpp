#include "net/http_client.h"

#include <cstdio>
#include <cstring>

#include "core/text_field.h"
#include "net/host_lookup.h"
#include "platform/network_entries.h"
#include "platform/platform.h"

namespace {

constexpr char kSocketModule[] = "wsock32";
constexpr char kScheme[] = "http://";  // compared case-sensitively
constexpr size_t kSchemeLength = sizeof kScheme - 1;
constexpr uint16_t kHttpPort = 80;

constexpr size_t kHostBytes = 200;     // 199 characters and the terminator
constexpr size_t kRequestBytes = 400;  // 399 characters and the terminator
constexpr size_t kChunkBytes = 2048;   // one recv until the answer is accepted
constexpr size_t kBulkBytes = 32768;   // one recv after that, when no chunk decides anything
constexpr size_t kFileBufferBytes = 65536;  // the answer file's stream buffer

// How often a wait on the socket looks at the stop signal and the limits.
constexpr uint32_t kWaitSliceMilliseconds = 100;

// "GET <path> HTTP/1.0\r\nReferer: zorvu\r\nHost: <host>\n\r\n": the Host
// line ends with a bare LF, then the empty line.
constexpr char kRequestStart[] = "GET ";
constexpr char kRequestMiddle[] = " HTTP/1.0\r\nReferer: zorvu\r\nHost: ";
constexpr char kRequestEnd[] = "\n\r\n";

// Both texts must occur in one received chunk for the answer to count.
constexpr char kAcceptProtocol[] = "HTTP";
constexpr char kAcceptStatus[] = "200 OK";

HttpLimits current_limits() {
    HttpLimits chosen = platform().fetch_limits ? *platform().fetch_limits : kHttpLimits;
    // The result counts the bytes as a signed 32-bit number.
    if (chosen.answer_bytes > INT32_MAX) chosen.answer_bytes = INT32_MAX;
    return chosen;
}

// The wsock32 entries, one field each.
struct SocketCalls {
#define SOCKET_CALL_FIELD(field, name, Fn) Fn field;
    WINSOCK_ENTRIES(SOCKET_CALL_FIELD)
#undef SOCKET_CALL_FIELD
};

template <typename Fn>
bool find_entry(PlatformModule *module, const char *name, Fn *entry) {
    *entry = module_entry_as<Fn>(module, name);
    return *entry != nullptr;
}

// In the order of the list, stopping at the first one missing.
bool find_socket_calls(PlatformModule *module, SocketCalls *calls) {
#define FIND_SOCKET_CALL(field, name, Fn) find_entry(module, #name, &calls->field) &&
    return WINSOCK_ENTRIES(FIND_SOCKET_CALL) true;
#undef FIND_SOCKET_CALL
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

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Blanks, control bytes and bytes beyond ASCII would end or split the
// request line.
bool breaks_request_line(unsigned char c) { return c <= ' ' || c >= 0x7f; }

bool needs_encoding(unsigned char c, UrlText kind) {
    switch (kind) {
        case UrlText::Id:
            return !unreserved(c);
        case UrlText::QueryValue:
            return breaks_request_line(c) || c == '&' || c == '#' || c == '%' || c == '+';
        case UrlText::Path:
            return breaks_request_line(c);
    }
    return true;
}

enum class Wait { Ready, Failed, TimedOut, Stopped };

// What one fetch holds. finish() is the one way out once the module is
// loaded: it releases socket, Windows Sockets, file and module, in that
// order, whatever was acquired.
struct Fetch {
    PlatformModule *module = nullptr;
    SocketCalls calls = {};
    bool started = false;
    WinsockSocket socket = kWinsockInvalidSocket;
    FILE *file = nullptr;
    StopSignal stop = StopSignal::never();
    HttpLimits limits = kHttpLimits;
    uint64_t began = 0;          // milliseconds_now() at the start
    uint64_t last_progress = 0;  // and when the socket last moved

    int32_t finish(int32_t result) {
        if (socket != kWinsockInvalidSocket) calls.closesocket(socket);
        if (started) calls.cleanup();
        // The last buffered bytes reach the file only here; losing them is
        // a short write like any other.
        if (file && fclose(file) != 0 && result >= 0) result = kHttpShortWrite;
        platform().module_free(module);
        return result;
    }

    void progressed() { last_progress = platform().milliseconds_now(); }

    // Milliseconds since the start, at most the deadline.
    uint32_t running() const {
        const uint64_t elapsed = platform().milliseconds_now() - began;
        return elapsed < limits.deadline_milliseconds ? static_cast<uint32_t>(elapsed) : limits.deadline_milliseconds;
    }

    // Waits, a slice at a time, until the socket can be read (or written),
    // giving up at the stop signal, after the silence limit and at the
    // deadline. A write wait also reports a failed connect.
    Wait wait_until_ready(bool for_writing) {
        for (;;) {
            if (stop.requested()) return Wait::Stopped;
            const uint64_t now = platform().milliseconds_now();
            const uint64_t silent = now - last_progress;
            const uint64_t running = now - began;
            if (silent >= limits.silence_milliseconds || running >= limits.deadline_milliseconds)
                return Wait::TimedOut;
            uint64_t slice = kWaitSliceMilliseconds;
            if (limits.silence_milliseconds - silent < slice) slice = limits.silence_milliseconds - silent;
            if (limits.deadline_milliseconds - running < slice) slice = limits.deadline_milliseconds - running;
            const WinsockTimeval timeout = {static_cast<int32_t>(slice / 1000),
                                            static_cast<int32_t>(slice % 1000 * 1000)};
            WinsockSocketSet ready = {1, {socket}};
            WinsockSocketSet failed = {1, {socket}};
            const int32_t count = calls.select(0, for_writing ? nullptr : &ready, for_writing ? &ready : nullptr,
                                               for_writing ? &failed : nullptr, &timeout);
            if (count < 0) return Wait::Failed;
            if (count == 0) continue;
            if (for_writing && failed.count != 0) return Wait::Failed;
            return Wait::Ready;
        }
    }

    // The socket's pending error; an unreadable one counts as an error.
    int32_t pending_error() {
        int32_t error = 0;
        int32_t error_bytes = sizeof error;
        if (calls.getsockopt(socket, kWinsockSolSocket, kWinsockSoError, reinterpret_cast<char *>(&error),
                             &error_bytes) != 0)
            return -1;
        return error;
    }

    // The connect of a non-blocking socket, waited for like any other step.
    int32_t connect(const WinsockAddressIn &address) {
        if (calls.connect(socket, &address, sizeof address) == 0) return 0;
        if (calls.last_error() != kWinsockWouldBlock) return kHttpNoConnection;
        switch (wait_until_ready(true)) {
            case Wait::Ready:
                break;
            case Wait::Stopped:
                return kHttpStopped;
            case Wait::Failed:
            case Wait::TimedOut:
                return kHttpNoConnection;
        }
        if (pending_error() != 0) return kHttpNoConnection;
        progressed();
        return 0;
    }

    // One send that went out, whole or not; a count short of the length is
    // not a failure.
    int32_t send(const char *request, size_t length) {
        for (;;) {
            if (calls.send(socket, request, static_cast<int32_t>(length), 0) >= 0) {
                progressed();
                return 0;
            }
            if (calls.last_error() != kWinsockWouldBlock) return kHttpNotAccepted;
            const Wait wait = wait_until_ready(true);
            if (wait == Wait::Stopped) return kHttpStopped;
            if (wait != Wait::Ready) return kHttpNotAccepted;
        }
    }

    // The next chunk of at most size bytes: its byte count, 0 once the
    // server has closed, or a negative result for the fetch. Bytes that are
    // waiting are taken at once; only a socket that would block is waited for.
    int32_t receive(char *chunk, size_t size) {
        for (;;) {
            if (stop.requested()) return kHttpStopped;
            const int32_t count = calls.recv(socket, chunk, static_cast<int32_t>(size), 0);
            if (count > 0 && static_cast<size_t>(count) <= size) {
                progressed();
                // A server that never pauses meets the deadline here.
                return last_progress - began < limits.deadline_milliseconds ? count : kHttpNotAccepted;
            }
            if (count == 0) return closed_in_order() ? 0 : kHttpNotAccepted;
            // An error, a reset or a count beyond the chunk: the answer is incomplete.
            if (count > 0 || calls.last_error() != kWinsockWouldBlock) return kHttpNotAccepted;
            const Wait wait = wait_until_ready(false);
            if (wait == Wait::Stopped) return kHttpStopped;
            if (wait != Wait::Ready) return kHttpNotAccepted;
        }
    }

    // Wine's wait for a readable socket takes a reset's error for itself, and
    // the receive that follows reads as an orderly close. An empty send tells
    // the two apart: a reset connection refuses it, a closed one takes it
    // (where the receive itself reports a reset, only a close gets here).
    bool closed_in_order() { return calls.send(socket, "", 0, 0) == 0; }
};

}  // namespace

bool percent_encode(const char *text, UrlText kind, char *buffer, size_t bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t used = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; c++) {
        const bool encoded = needs_encoding(*c, kind);
        if (used + (encoded ? 3 : 1) + 1 > bytes) return false;
        if (encoded) {
            buffer[used++] = '%';
            buffer[used++] = kHex[*c >> 4];
            buffer[used++] = kHex[*c & 15];
        } else {
            buffer[used++] = static_cast<char>(*c);
        }
    }
    buffer[used] = 0;
    return true;
}

int32_t http_get_file(const char *url, const char *file_name, StopSignal stop) {
    Fetch fetch;
    fetch.stop = stop;
    fetch.limits = current_limits();
    fetch.began = fetch.last_progress = platform().milliseconds_now();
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
    // What would break the request line goes out encoded; '%', '&', '#' and
    // '+' belong to the url as it was written and stay.
    char encoded_path[kRequestBytes];
    if (!percent_encode(path, UrlText::Path, encoded_path, sizeof encoded_path))
        return fetch.finish(kHttpNotAccepted);
    const size_t request_length = strlen(kRequestStart) + strlen(encoded_path) + strlen(kRequestMiddle) +
                                  host_length + strlen(kRequestEnd);
    if (request_length >= kRequestBytes) return fetch.finish(kHttpNotAccepted);

    char host[kHostBytes];
    memcpy(host, host_start, host_length);
    host[host_length] = 0;
    char request[kRequestBytes];
    size_t used = text_append(request, sizeof request, 0, kRequestStart);
    used = text_append(request, sizeof request, used, encoded_path);
    used = text_append(request, sizeof request, used, kRequestMiddle);
    used = text_append(request, sizeof request, used, host);
    used = text_append(request, sizeof request, used, kRequestEnd);

    // The deadline holds for the lookup as well: a resolver that takes longer
    // is left on its own thread. Only a caller that nobody may stop waits for
    // the resolver in its own thread, however long it takes.
    const StopSignal lookup_stop =
        stop.watched() ? stop.and_within(fetch.limits.deadline_milliseconds - fetch.running()) : stop;
    WinsockAddressIn address = {};
    switch (lookup_host(host, fetch.calls.gethostbyname, lookup_stop, address.address)) {
        case LookupResult::Found:
            break;
        case LookupResult::NotFound:
            return fetch.finish(kHttpNoHost);
        case LookupResult::Stopped:
            return fetch.finish(stop.requested() ? kHttpStopped : kHttpNoHost);
    }
    fetch.socket = fetch.calls.socket(kWinsockAfInet, kWinsockSockStream, 0);
    if (fetch.socket == kWinsockInvalidSocket) return fetch.finish(kHttpNoSocket);
    // Every wait is then a select of its own, which looks at the stop
    // signal and the limits between slices.
    uint32_t non_blocking = 1;
    if (fetch.calls.ioctlsocket(fetch.socket, kWinsockFionbio, &non_blocking) != 0)
        return fetch.finish(kHttpNoSocket);

    address.family = kWinsockAfInet;
    address.port = fetch.calls.htons(kHttpPort);
    fetch.progressed();
    const int32_t connected = fetch.connect(address);
    if (connected != 0) return fetch.finish(connected);

    const int32_t sent = fetch.send(request, used);
    if (sent != 0) return fetch.finish(sent);

    fetch.file = fopen(file_name, "w");
    if (!fetch.file) return fetch.finish(kHttpNoFile);
    // A feed is written 2048 bytes at a time: one system call per chunk or
    // two would cost more than the receive. Without the room the stream's
    // own buffer serves.
    setvbuf(fetch.file, nullptr, _IOFBF, kFileBufferBytes);

    // Acceptance is decided within one chunk of 2048 bytes; once it is,
    // larger receives take the rest of the answer in fewer calls.
    char chunk[kBulkBytes];
    uint32_t total = 0;
    bool accepted = false;
    for (;;) {
        const int32_t count = fetch.receive(chunk, accepted ? kBulkBytes : kChunkBytes);
        if (count == 0) break;  // the server has closed the connection
        if (count < 0) return fetch.finish(count);
        // The limit keeps the total far below the largest count as well.
        if (static_cast<uint32_t>(count) > fetch.limits.answer_bytes - total) return fetch.finish(kHttpNotAccepted);
        total += static_cast<uint32_t>(count);
        if (fwrite(chunk, 1, static_cast<size_t>(count), fetch.file) < static_cast<size_t>(count))
            return fetch.finish(kHttpShortWrite);
        if (!accepted)
            accepted = chunk_holds(chunk, static_cast<size_t>(count), kAcceptProtocol) &&
                       chunk_holds(chunk, static_cast<size_t>(count), kAcceptStatus);
    }
    // At most INT32_MAX by the limit: the count never turns negative.
    return fetch.finish(accepted ? static_cast<int32_t>(total) : kHttpNotAccepted);
}
