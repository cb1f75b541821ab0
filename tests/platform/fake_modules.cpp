/*
 * Plays three system modules with plain functions that take their answers from a global struct and
 * record in it what they were asked. A test calls a script_fake_*() function, which assigns a
 * fresh struct over the old one and registers the entries with TestPlatform. It then sets the
 * script through the returned reference and reads the records from it after the run. Script fields
 * must be set after that call, since the reset wipes them.
 */
#include "fake_modules.h"

#include <algorithm>
#include <cstring>

namespace {

FakeWinsock winsock_state;
FakeRas ras_state;
FakeInternet internet_state;

// The one handle fake_socket gives out and the only one the other entries accept. Sockets open at
// the same time share it, so open_sockets tells how many are left, not which. Closing once too
// often still succeeds and shows as -1.
constexpr WinsockSocket kFakeSocket = 7;

// --- wsock32 ---

int32_t PLATFORM_API fake_startup(uint16_t version, WinsockData *data) {
    winsock_state.calls.push_back("WSAStartup");
    winsock_state.startup_version = version;
    // Cleared even when startup_result is a failure, so the caller finds zeros and not leftovers.
    memset(data, 0, sizeof *data);
    return winsock_state.startup_result;
}

WinsockHostent *PLATFORM_API fake_gethostbyname(const char *name) {
    // Static because the caller gets a pointer into this storage and doesn't free it. The next
    // lookup that resolves overwrites the previous answer.
    static char address[4];
    static char *address_list[] = {address, nullptr};
    static char *aliases[] = {nullptr};
    static WinsockHostent entry;
    winsock_state.calls.push_back("gethostbyname");
    winsock_state.names.push_back(name);
    // Taken before the `resolves` check, so a failed lookup is recorded too.
    winsock_state.modules_held_at_lookup = TestPlatform::get().modules_held();
    winsock_state.buffers_held_at_lookup = TestPlatform::get().buffers_held();
    if (!winsock_state.resolves) return nullptr;
    memcpy(address, winsock_state.address, sizeof address);
    entry = {const_cast<char *>("fake"), aliases, static_cast<int16_t>(kWinsockAfInet), 4, address_list};
    return &entry;
}

int32_t PLATFORM_API fake_cleanup() {
    winsock_state.calls.push_back("WSACleanup");
    // 0 here shows that the clean-up ran before wsock32 was freed; -1 remains when it never ran.
    winsock_state.frees_at_cleanup = TestPlatform::get().module_frees("wsock32");
    return 0;
}

WinsockSocket PLATFORM_API fake_socket(int32_t family, int32_t type, int32_t protocol) {
    winsock_state.calls.push_back("socket");
    if (winsock_state.socket_fails || family != kWinsockAfInet || type != kWinsockSockStream || protocol != 0)
        return kWinsockInvalidSocket;
    winsock_state.open_sockets++;
    return kFakeSocket;
}

int32_t PLATFORM_API fake_connect(WinsockSocket socket, const WinsockAddressIn *address, int32_t bytes) {
    winsock_state.calls.push_back("connect");
    if (socket != kFakeSocket) return kWinsockError;
    // Recorded before the outcome is chosen, so a failed connect also shows its address. When
    // connect_in_progress is set, connect_result is not looked at.
    winsock_state.connected_to = *address;
    winsock_state.connect_bytes = bytes;
    if (winsock_state.connect_in_progress) {
        winsock_state.last_error = kWinsockWouldBlock;
        return kWinsockError;
    }
    return winsock_state.connect_result;
}

int32_t PLATFORM_API fake_closesocket(WinsockSocket socket) {
    winsock_state.calls.push_back("closesocket");
    if (socket != kFakeSocket) return kWinsockError;
    winsock_state.open_sockets--;
    return 0;
}

// A failure that is no "would block".
int32_t reset() {
    winsock_state.last_error = 10054;  // WSAECONNRESET
    return kWinsockError;
}

int32_t PLATFORM_API fake_send(WinsockSocket socket, const char *data, int32_t bytes, int32_t flags) {
    winsock_state.calls.push_back("send");
    // Refused before the append, so `sent` holds only bytes reported as sent. A negative count
    // must stop here, as the cast to size_t would make it huge. A send that succeeds takes all its
    // bytes.
    if (socket != kFakeSocket || flags != 0 || bytes < 0 || winsock_state.send_fails) return reset();
    winsock_state.sent.append(data, static_cast<size_t>(bytes));
    return bytes;
}

int32_t PLATFORM_API fake_recv(WinsockSocket socket, char *data, int32_t bytes, int32_t flags) {
    FakeWinsock &w = winsock_state;
    w.calls.push_back("recv");
    w.recv_sizes.push_back(bytes);
    if (socket != kFakeSocket || flags != 0 || bytes <= 0) return kWinsockError;
    // The script has run out; further calls keep giving this same answer.
    if (w.chunk >= w.chunks.size()) return w.recv_fails_at_end ? reset() : 0;
    const std::string &chunk = w.chunks[w.chunk];
    // One call never joins two chunks. With the chunk "hello" and a buffer of 3, the first call
    // gives 3 bytes and the second min(5 - 3, 3) = 2, which moves on to the next chunk. An empty
    // chunk gives 0 once and is then passed.
    const size_t count = std::min(chunk.size() - w.offset, static_cast<size_t>(bytes));
    memcpy(data, chunk.data() + w.offset, count);
    w.offset += count;
    if (w.offset == chunk.size()) {
        w.chunk++;
        w.offset = 0;
    }
    return static_cast<int32_t>(count);
}

uint16_t PLATFORM_API fake_htons(uint16_t value) {
    winsock_state.calls.push_back("htons");
    // High byte first in memory, whatever the host's own order: 80 is 0x0050 and becomes the bytes
    // 00 50.
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    uint16_t network;
    memcpy(&network, bytes, sizeof network);
    return network;
}

int32_t PLATFORM_API fake_ioctlsocket(WinsockSocket socket, int32_t command, uint32_t *argument) {
    winsock_state.calls.push_back("ioctlsocket");
    if (socket != kFakeSocket || command != kWinsockFionbio || !argument) return kWinsockError;
    winsock_state.non_blocking = *argument != 0;
    return 0;
}

// Every socket asked about is ready at once; a connect in progress has
// either connected or failed.
int32_t PLATFORM_API fake_select(int32_t, WinsockSocketSet *readable, WinsockSocketSet *writable,
                                 WinsockSocketSet *failed, const WinsockTimeval *timeout) {
    winsock_state.calls.push_back("select");
    if (!timeout) return kWinsockError;  // the library never waits without a limit
    // connect_error counts here only together with connect_in_progress.
    const bool connect_failed = winsock_state.connect_in_progress && winsock_state.connect_error != 0;
    int32_t ready = 0;
    if (readable) ready += static_cast<int32_t>(readable->count);
    // A set keeps its count when its sockets are ready and gets 0 when not. With one socket in
    // both sets, a failed connect leaves writable 0 and failed 1, a good one writable 1 and failed
    // 0; both return 1.
    if (writable) {
        if (connect_failed) writable->count = 0;
        ready += static_cast<int32_t>(writable->count);
    }
    if (failed) {
        if (!connect_failed) failed->count = 0;
        ready += static_cast<int32_t>(failed->count);
    }
    return ready;
}

int32_t PLATFORM_API fake_getsockopt(WinsockSocket socket, int32_t level, int32_t name, char *value,
                                     int32_t *bytes) {
    winsock_state.calls.push_back("getsockopt");
    // The size must be 4, so that the copy below fits the caller's value.
    if (socket != kFakeSocket || level != kWinsockSolSocket || name != kWinsockSoError || !bytes || *bytes != 4)
        return kWinsockError;
    // Not cleared by reading, so a second query gives the same error.
    memcpy(value, &winsock_state.connect_error, sizeof winsock_state.connect_error);
    return 0;
}

// The one winsock entry that leaves no trace in `calls`. Reading the error doesn't reset it.
int32_t PLATFORM_API fake_last_error() { return winsock_state.last_error; }

// --- rasapi32 ---

uint32_t PLATFORM_API fake_ras_enumerate(RasConnection *connections, uint32_t *bytes, uint32_t *count) {
    FakeRas &r = ras_state;
    r.enumerations++;
    r.enumerate_bytes = *bytes;
    // The first record is read before any size check, so even a call that only asks for the size
    // must pass one record.
    r.enumerate_first_size = connections[0].size;
    const uint32_t needed = static_cast<uint32_t>(r.connections.size() * sizeof(RasConnection));
    if (connections[0].size != sizeof(RasConnection)) return 632;  // ERROR_INVALID_SIZE
    // With three connections and room for two, nothing is written to the records and *bytes
    // becomes the size of three, for the caller to allocate and retry.
    if (needed > *bytes) {
        *bytes = needed;
        *count = 0;
        return kRasBufferTooSmall;
    }
    // claimed_count changes only the reported count: two connections with a claim of 5 still write
    // two records and give the size of two.
    for (size_t i = 0; i < r.connections.size(); i++) {
        memset(&connections[i], 0, sizeof connections[i]);
        connections[i].size = sizeof(RasConnection);
        connections[i].handle = r.connections[i].handle;
    }
    *bytes = needed;
    *count = static_cast<uint32_t>(r.claimed_count >= 0 ? r.claimed_count : r.connections.size());
    return 0;
}

uint32_t PLATFORM_API fake_ras_status(uint32_t handle, RasConnectionStatus *status) {
    FakeRas &r = ras_state;
    r.queried.push_back(handle);
    r.status_sizes.push_back(status->size);
    // Scribbled over on every answer, so a size set only once shows.
    memset(status, 0xa5, sizeof *status);
    // Checked before the list, so a connection that was enumerated can still fail its query.
    if (handle == r.failing_handle) return kRasInvalidHandle;
    for (const FakeRasConnection &connection : r.connections) {
        // Only `state` is filled in; the other bytes stay 0xa5, also on failure.
        if (connection.handle == handle) {
            status->state = connection.state;
            return 0;
        }
    }
    return kRasInvalidHandle;
}

// --- wininet ---

int32_t PLATFORM_API fake_connected_state(uint32_t *flags, uint32_t reserved) {
    internet_state.calls++;
    // One wrong call leaves this false until the next reset.
    if (flags != nullptr || reserved != 0) internet_state.arguments_right = false;
    return internet_state.answer;
}

}  // namespace

FakeWinsock &fake_winsock() { return winsock_state; }

// The entries of the list, each the fake_ function of its field.
TestPlatform::ModuleEntries fake_winsock_entries() {
// The entry's exported name becomes the key. The cast stops the build when a fake's signature
// differs from the type in the list, and so does a listed field with no fake_ function.
#define FAKE_WINSOCK_ENTRY(field, name, Fn) {#name, TestPlatform::entry(static_cast<Fn>(fake_##field))},
    return {WINSOCK_ENTRIES(FAKE_WINSOCK_ENTRY)};
#undef FAKE_WINSOCK_ENTRY
}

FakeWinsock &script_fake_winsock(const TestPlatform::ModuleEntries &entries) {
    winsock_state = FakeWinsock();
    TestPlatform::get().script_module("wsock32", entries);
    return winsock_state;
}

FakeRas &fake_ras() { return ras_state; }

TestPlatform::ModuleEntries fake_ras_entries() {
    return {
        {"RasEnumConnectionsA", TestPlatform::entry(fake_ras_enumerate)},
        {"RasGetConnectStatusA", TestPlatform::entry(fake_ras_status)},
    };
}

FakeRas &script_fake_ras(const TestPlatform::ModuleEntries &entries) {
    ras_state = FakeRas();
    TestPlatform::get().script_module("rasapi32", entries);
    return ras_state;
}

FakeInternet &fake_internet() { return internet_state; }

TestPlatform::ModuleEntries fake_internet_entries() {
    return {{"InternetGetConnectedState", TestPlatform::entry(fake_connected_state)}};
}

FakeInternet &script_fake_internet(const TestPlatform::ModuleEntries &entries) {
    // References from earlier calls stay valid, as the same object is assigned over; they see the
    // reset values.
    internet_state = FakeInternet();
    TestPlatform::get().script_module("wininet", entries);
    return internet_state;
}
