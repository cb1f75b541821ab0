// The request target as the library sends it: older builds put the
// application's name into the query unencoded, so raw spaces are kept,
// and '+' is a plus sign, never a space.
#ifndef VELMORA_PUBLISHER_REQUEST_TARGET_H
#define VELMORA_PUBLISHER_REQUEST_TARGET_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Larger than any request the library writes; beyond them it is not ours.
inline constexpr size_t kQueryLimit = 4096;
inline constexpr size_t kFieldLimit = 999;  // decoded bytes, the feed's line limit

struct QueryField {
    std::string name;  // decoded bytes
    std::string value;
};

struct RequestTarget {
    std::string path;  // decoded bytes
    std::vector<QueryField> fields;  // in the order sent

    // The value of the one field of name; null when there is none or more.
    const std::string *only(std::string_view name) const;
};

// "%XX" as its byte; a '%' without two hex digits after it stays as it is,
// as an unencoded name holding one arrives.
std::string percent_decode(std::string_view text);

// raw split at the first '?', then at every '&' and each field's first
// '='. An empty field ("&&", a '&' at an end) is kept, as one with an empty
// name, so that a reader of fields sees everything sent; an empty query
// has none. False when it is not a path ("/..."), the query is over
// kQueryLimit or a decoded name or value is over kFieldLimit.
bool parse_request_target(std::string_view raw, RequestTarget &target);

#endif  // VELMORA_PUBLISHER_REQUEST_TARGET_H
