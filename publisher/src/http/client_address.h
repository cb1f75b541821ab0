// Whom a request comes from. Behind a proxy every connection is the
// proxy's, so the proxy's word is taken for it, and only the proxy's: a
// client can write any X-Forwarded-For it likes, and the proxy appends the
// address it saw to what the client sent.
#ifndef VELMORA_PUBLISHER_CLIENT_ADDRESS_H
#define VELMORA_PUBLISHER_CLIENT_ADDRESS_H

#include <optional>
#include <string>

#include "http/http_server.h"

// An IPv4 (dotted) or IPv6 address in its one usual spelling; nothing for
// a text that is neither.
std::optional<std::string> address_text(const std::string &text);

// Whether the connection comes from trusted_proxy (not empty), whose
// headers are then the proxy's word.
bool from_trusted_proxy(const HttpRequest &request, const std::string &trusted_proxy);

// The request's client: the connection's address, unless the connection
// comes from trusted_proxy (not empty), when it is the last entry of the
// last X-Forwarded-For header, the one the proxy appended. A proxy that
// sends none, or one that is no address, is its own client.
std::string client_address(const HttpRequest &request, const std::string &trusted_proxy);

#endif  // VELMORA_PUBLISHER_CLIENT_ADDRESS_H
