#include "publishing/text_rules.h"

#include <algorithm>

#include "core/hint_key.h"
#include "core/text_field.h"
#include "publishing/code_page.h"
#include "publishing/feed_timing.h"

namespace {

constexpr size_t kLongestText = kTextFieldBytes - 1;

const struct {
    char byte;
    const char *reason;
} kBytesTheFeedCannotCarry[] = {
    {'\n', "a newline: a value ends at the end of its line"},
    {'\r', "a carriage return: the library drops every one"},
    {'\0', "a NUL: the library's texts end at one"},
    {'\x1a', "a 0x1A byte: the library stops reading the feed at one"},
};

// Older library builds put the name into the feed request unencoded: these
// would reach the publisher as another name, or as none.
const struct {
    char byte;
    const char *reason;
} kBytesAnUnencodedNameLoses[] = {
    {'&', "an '&': what follows it would be read as another field of the request"},
    {'#', "a '#': it begins the address's fragment, which a web server or cache in front cuts off"},
    {'%', "a '%': with two hex digits after it, it would be read as another byte"},
};

bool blank(char c) { return c == ' ' || c == '\t'; }

// The longest id that fits the key path under name_bytes, below
// kRoomForHintId; 0 when none does.
size_t room_for_id(const std::string &name_bytes) {
    size_t length = kRoomForHintId - 1;
    while (length > 0 && !hint_id_storable(name_bytes.c_str(), std::string(length, 'i').c_str())) length--;
    return length;
}

}  // namespace

Refusable<std::string> feed_value_bytes(const std::string &field, const std::string &text,
                                        const std::string &code_page) {
    Refusable<std::string> bytes = code_page_bytes(text, code_page);
    if (!bytes) return refusal_of(field, bytes.refusal());
    for (const auto &rule : kBytesTheFeedCannotCarry)
        if (bytes->find(rule.byte) != std::string::npos) return Refusal{field + " holds " + rule.reason};
    if (!bytes->empty() && (bytes->back() == ' ' || bytes->back() == '\t'))
        return Refusal{field + " ends with a blank: the library trims blanks at the end of a value"};
    if (bytes->size() > kLongestText)
        return Refusal{field + " is " + std::to_string(bytes->size()) + " bytes in code page " + code_page +
                       ": the library keeps " + std::to_string(kLongestText)};
    return bytes;
}

Refusable<> judge_application_name(const std::string &name, const std::string &code_page) {
    if (name.empty()) return Refusal{"the application's name is empty"};
    // Checked before the control characters, so that a tab at an end says so.
    if (blank(name.front()) || blank(name.back()))
        return Refusal{std::string("the application's name ") + (blank(name.front()) ? "begins" : "ends") +
                       " with a blank: no list would tell it from the name without one"};
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return Refusal{"the application's name holds a control character"};
    for (const auto &rule : kBytesAnUnencodedNameLoses)
        if (name.find(rule.byte) != std::string::npos)
            return Refusal{std::string("the application's name holds ") + rule.reason +
                           " (older library builds send the name unencoded)"};
    const Refusable<std::string> bytes = code_page_bytes(name, code_page);
    if (!bytes) return refusal_of("the application's name", bytes.refusal());
    // The library's own rule for an id under this name, asked of the id the
    // name must leave room for: no name it takes refuses every id.
    if (!hint_id_storable(bytes->c_str(), std::string(kRoomForHintId, 'i').c_str())) {
        const size_t room = room_for_id(*bytes);
        return Refusal{"the application's name is " + std::to_string(bytes->size()) + " bytes in code page " +
                       code_page + ": the library's registry key path under it leaves room for " +
                       (room ? "ids of at most " + std::to_string(room) + " bytes" : "no id") +
                       "; the publisher keeps room for " + std::to_string(kRoomForHintId)};
    }
    return Done{};
}

Refusable<> judge_hint_id(const std::string &application, const std::string &id, const std::string &code_page) {
    const Refusable<std::string> id_bytes = feed_value_bytes("id", id, code_page);
    if (!id_bytes) return id_bytes.refusal();
    if (id_bytes->empty()) return Refusal{"id is empty: the library stores no hint without one"};
    const Refusable<std::string> application_bytes = code_page_bytes(application, code_page);
    if (!application_bytes) return refusal_of("the application's name", application_bytes.refusal());
    if (!hint_id_storable(application_bytes->c_str(), id_bytes->c_str()))
        return Refusal{"id \"" + id + "\" cannot name a registry key under \"" + application +
                       "\" (it holds a backslash, or the key path would pass " + std::to_string(kMaxKeyPathLength) +
                       " characters)"};
    return Done{};
}

Refusable<> judge_new_hint_id(const std::string &application, const std::string &id, const std::string &code_page) {
    if (std::any_of(id.begin(), id.end(), [](unsigned char c) { return c < 0x20; }))
        return Refusal{"id holds a control character: the reports of its clicks would be refused"};
    return judge_hint_id(application, id, code_page);
}

Refusable<> judge_line1(const std::string &line1) {
    if (line1.empty()) return Refusal{"line1 is empty: the hint would show nothing"};
    return Done{};
}

Refusable<std::string> canonical_date(const std::string &field, const std::string &text, DateVariant variant) {
    const char *none = variant == DateVariant::Start ? "now" : "never";
    if (text == none) return std::string(none);
    const HintDate date = parse_feed_date(text.c_str(), variant);
    if (date.year == INVALID_YEAR || date.month == 0)
        return Refusal{field + " \"" + text + "\" is not a date the library reads: write " + none +
                       " or M/D/YYYY, a year from 2000 to " + std::to_string(kLastStoredYear)};
    return feed_date_text(date);
}

std::optional<std::string> unreal_date_warning(const std::string &field, const std::string &text,
                                               DateVariant variant) {
    const HintDate date = parse_feed_date(text.c_str(), variant);
    if (date.month == 0 || date.year == INVALID_YEAR) return std::nullopt;
    const HintDate real = normalised_date(date);
    if (real.month == date.month && real.day == date.day && real.year == date.year) return std::nullopt;
    return field + " " + text + " is no real date: the library reads it as " + feed_date_text(real) +
           ", and so does the publisher";
}

std::string options_verdict_reason(FeedVerdict verdict) {
    switch (verdict) {
        case FeedVerdict::NoAttempts: return "attempts is 0 or missing";
        case FeedVerdict::BadUsedefaults: return "usedefaults is neither 0 nor 1";
        case FeedVerdict::BadRandom: return "random is neither 0 nor 1";
        case FeedVerdict::NoUrl: return "url is empty or \"http://\" alone";
        case FeedVerdict::AttemptsTooLarge: return "attempts is more than " + std::to_string(kMaxStoredAttempts);
        case FeedVerdict::UpdateOutOfRange: return "update is outside 0.." + std::to_string(kMaxStoredUpdate);
        default: return "";
    }
}
