#include "publishing/text_rules.h"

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

}  // namespace

std::string value_refusal(const std::string &field, const std::string &text, const std::string &code_page,
                          std::string &bytes) {
    std::string error;
    if (!to_code_page(text, code_page, bytes, error)) return field + ": " + error;
    for (const auto &rule : kBytesTheFeedCannotCarry)
        if (bytes.find(rule.byte) != std::string::npos) return field + " holds " + rule.reason;
    if (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\t'))
        return field + " ends with a blank: the library trims blanks at the end of a value";
    if (bytes.size() > kLongestText)
        return field + " is " + std::to_string(bytes.size()) + " bytes in code page " + code_page +
               ": the library keeps " + std::to_string(kLongestText);
    return "";
}

std::string application_name_refusal(const std::string &name, const std::string &code_page) {
    if (name.empty()) return "the application's name is empty";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "the application's name holds a control character";
    std::string bytes;
    std::string error;
    if (!to_code_page(name, code_page, bytes, error)) return "the application's name: " + error;
    if (bytes.size() > kLongestText)
        return "the application's name is " + std::to_string(bytes.size()) + " bytes in code page " + code_page +
               ": the library keeps " + std::to_string(kLongestText);
    return "";
}

std::string hint_id_refusal(const std::string &application, const std::string &id, const std::string &code_page) {
    std::string id_bytes;
    if (std::string reason = value_refusal("id", id, code_page, id_bytes); !reason.empty()) return reason;
    if (id_bytes.empty()) return "id is empty: the library stores no hint without one";
    std::string application_bytes;
    std::string error;
    if (!to_code_page(application, code_page, application_bytes, error)) return "the application's name: " + error;
    if (!hint_id_storable(application_bytes.c_str(), id_bytes.c_str()))
        return "id \"" + id + "\" cannot name a registry key under \"" + application +
               "\" (it holds a backslash, or the key path would pass " + std::to_string(kMaxKeyPathLength) +
               " characters)";
    return "";
}

std::string line1_refusal(const std::string &line1) {
    return line1.empty() ? "line1 is empty: the hint would show nothing" : "";
}

std::string date_refusal(const std::string &field, const std::string &text, DateVariant variant,
                         std::string &canonical) {
    const char *none = variant == DateVariant::Start ? "now" : "never";
    if (text == none) {
        canonical = none;
        return "";
    }
    const HintDate date = parse_feed_date(text.c_str(), variant);
    if (date.year == INVALID_YEAR || date.month == 0)
        return field + " \"" + text + "\" is not a date the library reads: write " + none +
               " or M/D/YYYY, a year from 2000 to " + std::to_string(kLastStoredYear);
    canonical = feed_date_text(date);
    return "";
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
