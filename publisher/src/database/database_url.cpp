#include "database/database_url.h"

bool names_postgres(const std::string &location) {
    for (const char *scheme : {"postgresql://", "postgres://"})
        if (location.rfind(scheme, 0) == 0) return true;
    return false;
}

std::string without_password(const std::string &url) {
    std::string shown = url;
    const size_t scheme_end = shown.find("://");
    if (scheme_end != std::string::npos) {
        const size_t authority = scheme_end + 3;
        // The last @ before the path: a password may itself hold an @.
        const size_t authority_end = shown.find_first_of("/?", authority);
        const size_t at = shown.rfind('@', authority_end == std::string::npos ? std::string::npos : authority_end);
        if (at != std::string::npos && at >= authority) {
            const size_t colon = shown.find(':', authority);
            if (colon != std::string::npos && colon < at) shown.replace(colon + 1, at - colon - 1, "***");
        }
    }
    for (size_t at = shown.find('?'); at != std::string::npos; at = shown.find('&', at + 1)) {
        static const std::string kKey = "password=";
        if (shown.compare(at + 1, kKey.size(), kKey) != 0) continue;
        const size_t value = at + 1 + kKey.size();
        const size_t value_end = shown.find('&', value);
        shown.replace(value, (value_end == std::string::npos ? shown.size() : value_end) - value, "***");
    }
    return shown;
}
