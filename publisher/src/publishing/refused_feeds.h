// The reports of a host that refused a feed it fetched: action "unverified"
// with the reason as the id, one of these words.
#ifndef VELMORA_PUBLISHER_REFUSED_FEEDS_H
#define VELMORA_PUBLISHER_REFUSED_FEEDS_H

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

inline constexpr char kUnverifiedAction[] = "unverified";

// In the order the host checks them: no signature line, a line that does
// not read, a signature no carried key verifies, a feed signed earlier than
// one it accepted.
inline constexpr std::array<std::string_view, 4> kRefusedFeedReasons = {"unsigned", "malformed", "badsignature",
                                                                        "replayed"};

// Its place in kRefusedFeedReasons; none for any other id.
inline std::optional<size_t> refused_feed_reason(std::string_view id) {
    for (size_t place = 0; place < kRefusedFeedReasons.size(); place++)
        if (kRefusedFeedReasons[place] == id) return place;
    return std::nullopt;
}

#endif  // VELMORA_PUBLISHER_REFUSED_FEEDS_H
