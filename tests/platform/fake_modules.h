// Scripted stand-ins for the system modules that the library loads by name:
// a wsock32 that plays chunks and records every call, a rasapi32 with a
// scripted list of connections, a wininet with a scripted answer. Their
// entries are plain functions, so their state is global: script_fake_*()
// resets it and puts the module in the test table. One thread at a time.
#ifndef VELMORA_FAKE_MODULES_H
#define VELMORA_FAKE_MODULES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/network_entries.h"
#include "test_platform.h"

struct FakeWinsock {
    // --- the script ---
    int32_t startup_result = 0;
    bool resolves = true;  // gethostbyname gives `address`
    uint8_t address[4] = {127, 0, 0, 1};
    bool socket_fails = false;
    int32_t connect_result = 0;
    // connect answers "would block" and the wait that follows reports this
    // pending error (0: connected) instead.
    bool connect_in_progress = false;
    int32_t connect_error = 0;
    bool send_fails = false;
    // recv hands these out in order, each one over as many calls as the
    // caller's buffer needs, then 0 (or an error when recv_fails_at_end).
    std::vector<std::string> chunks;
    bool recv_fails_at_end = false;

    // --- what the library did ---
    std::vector<std::string> calls;  // entry names, in call order
    std::vector<std::string> names;  // given to gethostbyname
    uint16_t startup_version = 0;
    WinsockAddressIn connected_to = {};
    int32_t connect_bytes = 0;
    std::string sent;                               // the bytes of every send
    std::vector<int32_t> recv_sizes;                // what each recv asked for
    bool non_blocking = false;  // ioctlsocket(FIONBIO, 1) ran
    int32_t last_error = 0;     // what WSAGetLastError gives
    int open_sockets = 0;
    int frees_at_cleanup = -1;  // frees of wsock32 when WSACleanup ran
    int modules_held_at_lookup = -1;  // modules held, and buffers, at the last gethostbyname
    int buffers_held_at_lookup = -1;

    // Where recv is in `chunks`.
    size_t chunk = 0;
    size_t offset = 0;
};

FakeWinsock &fake_winsock();
// All the entries the library may ask for; tests erase some to make them missing.
TestPlatform::ModuleEntries fake_winsock_entries();
// Resets the fake and scripts "wsock32" with the given entries.
FakeWinsock &script_fake_winsock(const TestPlatform::ModuleEntries &entries = fake_winsock_entries());

struct FakeRasConnection {
    uint32_t handle;
    uint32_t state;
};

struct FakeRas {
    // --- the script ---
    std::vector<FakeRasConnection> connections;
    uint32_t failing_handle = 0;  // its status query fails; 0: none
    int64_t claimed_count = -1;   // when 0 or more: the count reported, whatever was written

    // --- what the library did ---
    int enumerations = 0;
    uint32_t enumerate_bytes = 0;       // the size argument
    uint32_t enumerate_first_size = 0;  // the first record's size field
    std::vector<uint32_t> queried;      // handles, in order
    std::vector<uint32_t> status_sizes;  // the status record's size field at each query
};

FakeRas &fake_ras();
TestPlatform::ModuleEntries fake_ras_entries();
FakeRas &script_fake_ras(const TestPlatform::ModuleEntries &entries = fake_ras_entries());

struct FakeInternet {
    int32_t answer = 1;
    int calls = 0;
    bool arguments_right = true;  // a null flags pointer and reserved 0 every time
};

FakeInternet &fake_internet();
TestPlatform::ModuleEntries fake_internet_entries();
FakeInternet &script_fake_internet(const TestPlatform::ModuleEntries &entries = fake_internet_entries());

// Windows' own answers of RAS.
constexpr uint32_t kRasBufferTooSmall = 603;  // ERROR_BUFFER_TOO_SMALL
constexpr uint32_t kRasInvalidHandle = 6;     // ERROR_INVALID_HANDLE

#endif  // VELMORA_FAKE_MODULES_H
