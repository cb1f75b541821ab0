// What the feed can carry unchanged: each text a verb takes is judged here
// before it reaches the database, so that the written feed reads back as
// entered. Every refusal names the field.
#ifndef VELMORA_PUBLISHER_TEXT_RULES_H
#define VELMORA_PUBLISHER_TEXT_RULES_H

#include <cstddef>
#include <optional>
#include <string>

#include "feed/feed_values.h"
#include "publishing/refusal.h"

// A value of a feed line (field names it), as UTF-8: its bytes in the code
// page.
Refusable<std::string> feed_value_bytes(const std::string &field, const std::string &text,
                                        const std::string &code_page);

// The room an application's name must leave in the library's registry key
// path for a hint's id. The longest id the publisher takes (999 bytes) fits
// under no name at all, so a stated length it is: a UUID as usually
// written, the longest id a tool hands out.
inline constexpr size_t kRoomForHintId = 36;

// An application's name, as the library sends it in "?app=" and as its
// registry key path holds it, with room for an id of kRoomForHintId bytes.
Refusable<> judge_application_name(const std::string &name, const std::string &code_page);

// A hint's id, judged under the application's name as the library judges it.
Refusable<> judge_hint_id(const std::string &application, const std::string &id, const std::string &code_page);

// A new hint's id: as judge_hint_id, and no control character, since the
// reports of such an id are refused and its clicks would never count. Ids
// already kept are judged by judge_hint_id alone, so their feeds still publish.
Refusable<> judge_new_hint_id(const std::string &application, const std::string &id, const std::string &code_page);

// A hint's first line, which the library shows: one that is empty shows
// nothing.
Refusable<> judge_line1(const std::string &line1);

// A start or end date as entered, as the feed writes it: "now", "never" or
// M/D/YYYY.
Refusable<std::string> canonical_date(const std::string &field, const std::string &text, DateVariant variant);

// A date as entered that is no real date (2/30, 4/31): what the library
// reads it as, as a warning to say; none for a real date, "now", "never" and
// a text that is no date at all.
std::optional<std::string> unreal_date_warning(const std::string &field, const std::string &text,
                                               DateVariant variant);

// The reason the library gives for refusing an options block.
std::string options_verdict_reason(FeedVerdict verdict);

#endif  // VELMORA_PUBLISHER_TEXT_RULES_H
