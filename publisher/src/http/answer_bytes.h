// An answer as it goes on the wire: HTTP/1.0, the connection closed after
// it, in the order the server's library writes it, so that an answer sent
// from the gate reads the same as one sent by the library.
#ifndef VELMORA_PUBLISHER_ANSWER_BYTES_H
#define VELMORA_PUBLISHER_ANSWER_BYTES_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

std::string answer_bytes(int status, const std::vector<std::pair<std::string, std::string>> &headers,
                         std::string_view body);

#endif  // VELMORA_PUBLISHER_ANSWER_BYTES_H
