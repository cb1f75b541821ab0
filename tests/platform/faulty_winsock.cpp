#include "faulty_winsock.h"

#include <atomic>
#include <cstring>

#include "platform/winsock.h"
#include "test_platform.h"

namespace {

constexpr int32_t kNetworkDown = 10050;  // WSAENETDOWN
constexpr int32_t kNotReady = 10091;     // WSASYSNOTREADY, what WSAStartup gives

// The system's entries, as last looked up: the same on every load.
std::atomic<WsaStartupFn> real_startup{nullptr};
std::atomic<GetHostByNameFn> real_gethostbyname{nullptr};
std::atomic<SocketFn> real_socket{nullptr};
std::atomic<ConnectFn> real_connect{nullptr};
std::atomic<SendFn> real_send{nullptr};
std::atomic<RecvFn> real_recv{nullptr};
std::atomic<IoctlSocketFn> real_ioctlsocket{nullptr};
std::atomic<SelectFn> real_select{nullptr};
std::atomic<GetSockOptFn> real_getsockopt{nullptr};
std::atomic<WsaGetLastErrorFn> real_last_error{nullptr};

// An injected failure stands behind the next WSAGetLastError of its thread.
thread_local bool failed_here = false;

bool inject() {
    failed_here = TestPlatform::get().should_fail(Call::SocketCall);
    return failed_here;
}

int32_t PLATFORM_API startup(uint16_t version, WinsockData *data) {
    return inject() ? kNotReady : real_startup.load()(version, data);
}
WinsockHostent *PLATFORM_API gethostbyname(const char *name) {
    return inject() ? nullptr : real_gethostbyname.load()(name);
}
WinsockSocket PLATFORM_API socket(int32_t family, int32_t type, int32_t protocol) {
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
    if (failed_here) {
        failed_here = false;
        return kNetworkDown;
    }
    return real_last_error.load()();
}

template <typename Fn>
void *wrap(std::atomic<Fn> &real, void *system_entry, Fn wrapper) {
    real.store(reinterpret_cast<Fn>(system_entry));
    return reinterpret_cast<void *>(wrapper);
}

}  // namespace

void *faulty_winsock_entry(const char *name, void *system_entry) {
    if (!system_entry) return nullptr;
    if (strcmp(name, "WSAStartup") == 0) return wrap(real_startup, system_entry, startup);
    if (strcmp(name, "gethostbyname") == 0) return wrap(real_gethostbyname, system_entry, gethostbyname);
    if (strcmp(name, "socket") == 0) return wrap(real_socket, system_entry, socket);
    if (strcmp(name, "connect") == 0) return wrap(real_connect, system_entry, connect);
    if (strcmp(name, "send") == 0) return wrap(real_send, system_entry, send);
    if (strcmp(name, "recv") == 0) return wrap(real_recv, system_entry, recv);
    if (strcmp(name, "ioctlsocket") == 0) return wrap(real_ioctlsocket, system_entry, ioctlsocket);
    if (strcmp(name, "select") == 0) return wrap(real_select, system_entry, select);
    if (strcmp(name, "getsockopt") == 0) return wrap(real_getsockopt, system_entry, getsockopt);
    if (strcmp(name, "WSAGetLastError") == 0) return wrap(real_last_error, system_entry, last_error);
    return system_entry;
}
