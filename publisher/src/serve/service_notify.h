// The word serve sends the service manager that started it: ready once it
// serves, stopping once asked to stop. A datagram to the socket that
// $NOTIFY_SOCKET names, a path or, after "@", an abstract name.
#ifndef VELMORA_PUBLISHER_SERVICE_NOTIFY_H
#define VELMORA_PUBLISHER_SERVICE_NOTIFY_H

#include <string>

// Sends state ("READY=1", "STOPPING=1", lines of NAME=VALUE); false when
// no manager listens or the datagram could not go. Safe to call always:
// run by hand, there is no socket and nothing is sent.
bool notify_service_manager(const std::string &state);

#endif  // VELMORA_PUBLISHER_SERVICE_NOTIFY_H
