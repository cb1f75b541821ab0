#include "http/answer_bytes.h"

#include <microhttpd.h>

std::string answer_bytes(int status, const std::vector<std::pair<std::string, std::string>> &headers,
                         std::string_view body) {
    std::string bytes = "HTTP/1.0 " + std::to_string(status) + " " +
                        MHD_get_reason_phrase_for(static_cast<unsigned>(status)) + "\r\nConnection: close\r\n";
    for (const auto &[name, value] : headers) bytes += name + ": " + value + "\r\n";
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    bytes.reserve(bytes.size() + body.size());
    return bytes.append(body);
}
