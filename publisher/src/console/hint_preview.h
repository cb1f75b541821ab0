// How a host would show a hint, and what the library and the feed check
// say of the feed with it: all from the library's own code, linked here,
// so that no page holds a copy of its rules.
#ifndef VELMORA_PUBLISHER_CONSOLE_HINT_PREVIEW_H
#define VELMORA_PUBLISHER_CONSOLE_HINT_PREVIEW_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "feed/feed_check.h"
#include "publishing/refusal.h"

struct HintPreview {
    std::optional<std::string> opens;         // the address a click opens (UTF-8); none when it opens nothing
    std::vector<Refusal> refusals;            // of the texts the feed cannot carry as entered
    std::vector<std::string> date_warnings;   // of dates that are no real dates, as the library reads them
    std::optional<Refusal> feed_refusal;      // why the library would misread the feed with it
    std::vector<FeedCheckLine> warnings;      // of the feed check, for the whole feed with it
};

// The address a click on a hint of url opens, as the library decides it on
// the bytes it gets in code_page (UTF-8); none when it opens nothing.
std::optional<std::string> click_address(const std::string &url, const std::string &code_page);

// candidate added to the application's served hints, or in place of the
// one of its id, served from now on.
HintPreview preview_hint(Database &database, const Application &application, const StoredHint &candidate,
                         int64_t now);

#endif  // VELMORA_PUBLISHER_CONSOLE_HINT_PREVIEW_H
