#include "http/client_address.h"

#include <arpa/inet.h>
#include <strings.h>

std::optional<std::string> address_text(const std::string &text) {
    for (const int family : {AF_INET, AF_INET6}) {
        unsigned char bytes[sizeof(in6_addr)];
        char spelled[INET6_ADDRSTRLEN];
        if (inet_pton(family, text.c_str(), bytes) == 1 && inet_ntop(family, bytes, spelled, sizeof spelled))
            return std::string(spelled);
    }
    return std::nullopt;
}

bool from_trusted_proxy(const HttpRequest &request, const std::string &trusted_proxy) {
    return !trusted_proxy.empty() && request.client == trusted_proxy;
}

std::string client_address(const HttpRequest &request, const std::string &trusted_proxy) {
    if (!from_trusted_proxy(request, trusted_proxy)) return request.client;
    const std::string *forwarded = nullptr;
    for (const auto &[name, value] : request.headers)
        if (strcasecmp(name.c_str(), "X-Forwarded-For") == 0) forwarded = &value;
    if (!forwarded) return request.client;
    const size_t comma = forwarded->rfind(',');
    std::string last = forwarded->substr(comma == std::string::npos ? 0 : comma + 1);
    const size_t begin = last.find_first_not_of(" \t"), end = last.find_last_not_of(" \t");
    last = begin == std::string::npos ? "" : last.substr(begin, end - begin + 1);
    return address_text(last).value_or(request.client);
}
