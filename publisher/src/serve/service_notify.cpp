#include "serve/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

bool notify_service_manager(const std::string &state) {
    const char *name = std::getenv("NOTIFY_SOCKET");
    if (!name || (name[0] != '/' && name[0] != '@')) return false;
    sockaddr_un where = {};
    where.sun_family = AF_UNIX;
    const size_t length = strlen(name);
    if (length >= sizeof where.sun_path) return false;
    memcpy(where.sun_path, name, length);
    if (where.sun_path[0] == '@') where.sun_path[0] = '\0';  // an abstract name holds no terminating NUL
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '/'));
    const int socket_descriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_descriptor < 0) return false;
    const ssize_t sent = sendto(socket_descriptor, state.data(), state.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr *>(&where), size);
    close(socket_descriptor);
    return sent == static_cast<ssize_t>(state.size());
}
