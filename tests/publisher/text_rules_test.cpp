#include "publishing/text_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "publishing/application_options.h"

namespace {

constexpr char kCodePage[] = "windows-1252";

// expected: a piece of the reason, or "" when the value is taken.
struct Case {
    std::string text;
    const char *expected;
};

std::string repeated(const std::string &piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; i++) text += piece;
    return text;
}

template <class T>
std::string reason_of(const Refusable<T> &judged) {
    return judged ? "" : judged.refusal().text;
}

template <class T>
void expect_reason(const Refusable<T> &judged, const Case &c) {
    const std::string reason = reason_of(judged);
    if (*c.expected == 0)
        EXPECT_EQ(reason, "") << c.text;
    else
        EXPECT_NE(reason.find(c.expected), std::string::npos) << c.text << ": " << reason;
}

TEST(TextRules, ValuesTheFeedCannotCarryAreRefused) {
    const Case cases[] = {
        {"Spring sale", ""},
        {"  a blank in front: the library keeps it", ""},
        {"words: hint, end hint, options, url:x", ""},
        {"two\nlines", "newline"},
        {"car\rriage", "carriage return"},
        {"stops\x1ahere", "0x1A"},
        {"trailing ", "ends with a blank"},
        {"trailing\t", "ends with a blank"},
        {std::string(999, 'x'), ""},
        {std::string(1000, 'x'), "1000 bytes"},
        {"\u2603", "cannot be written"},
    };
    for (const Case &c : cases) expect_reason(feed_value_bytes("line1", c.text, kCodePage), c);
}

TEST(TextRules, AHintsFirstLineMustShowSomething) {
    const Case cases[] = {{"Sale", ""}, {" ", ""}, {"", "would show nothing"}};
    for (const Case &c : cases) expect_reason(judge_line1(c.text), c);
}

// What an older library build sends raw must reach the publisher as the
// same name; the key path must leave room for an id of kRoomForHintId.
TEST(TextRules, ApplicationNames) {
    const Case cases[] = {
        {"Caf\u00e9 Tool", ""},
        {"", "empty"},
        {"tab\there", "control"},
        {"del\x7f", "control"},
        {"\u2603", "cannot be written"},
        {"C++ Tool", ""},  // '+' is read as a plus sign
        {"What? Tool=1 / 2", ""},
        {"back\\slash", ""},
        {"Tom&Jerry", "an '&'"},
        {"Tool #2", "a '#'"},
        {"100% Tool", "a '%'"},
        {"Caf%E9", "a '%'"},
        {" Tool", "begins with a blank"},
        {"Tool ", "ends with a blank"},
        {"\tTool", "begins with a blank"},
        {"Tool\t", "ends with a blank"},
        {"Two  blanks inside", ""},
        {std::string(196, 'a'), ""},
        {repeated("\u00e9", 196), ""},  // counted in the code page: 392 bytes of UTF-8
        {repeated("\u00e9", 197), "197 bytes in code page"},
        {std::string(197, 'a'), "ids of at most 35 bytes"},
        {std::string(231, 'a'), "ids of at most 1 bytes"},
        {std::string(232, 'a'), "room for no id"},
        {std::string(1000, 'a'), "room for no id"},
    };
    for (const Case &c : cases) expect_reason(judge_application_name(c.text, kCodePage), c);
}

// The name rule asks the library's own id rule: every name it takes can
// store an id of kRoomForHintId bytes, and one byte more refuses it.
TEST(TextRules, ANamesRoomIsTheLibrarysRoomForAnId) {
    const std::string id(kRoomForHintId, 'i');
    for (size_t length = 150; length <= 240; length++) {
        const std::string name(length, 'a');
        EXPECT_EQ(bool(judge_application_name(name, kCodePage)), bool(judge_hint_id(name, id, kCodePage))) << length;
    }
    EXPECT_TRUE(judge_hint_id(std::string(196, 'a'), id, kCodePage));
    EXPECT_FALSE(judge_hint_id(std::string(197, 'a'), id, kCodePage));
}

// The key path is "Software\Carrowind\Velmora\" (27), the name, "\" and the
// id: at most 260 characters.
TEST(TextRules, IdsAreJudgedUnderTheApplicationsName) {
    const struct {
        std::string application;
        Case id;
    } cases[] = {
        {"App", {"spring", ""}},
        {"App", {"", "empty"}},
        {"App", {"back\\slash", "registry key"}},
        {"App", {std::string(229, 'i'), ""}},
        {"App", {std::string(230, 'i'), "registry key"}},
        {std::string(200, 'a'), {std::string(32, 'i'), ""}},
        {std::string(200, 'a'), {std::string(33, 'i'), "registry key"}},
        {"App", {"ends ", "ends with a blank"}},
    };
    for (const auto &c : cases) expect_reason(judge_hint_id(c.application, c.id.text, kCodePage), c.id);
}

// A report of an id with a control character is refused, so a new hint may
// not have one; an id kept from before is still taken where it stands.
TEST(TextRules, ANewIdHoldsNoControlCharacter) {
    const struct {
        std::string id;
        const char *new_reason;
        const char *kept_reason;
    } cases[] = {
        {"spring", "", ""},
        {"tab\there", "control character", ""},
        {std::string("one\x01"), "control character", ""},
        {std::string("esc\x1b[2J"), "control character", ""},
        {"back\\slash", "registry key", "registry key"},
    };
    for (const auto &c : cases) {
        expect_reason(judge_new_hint_id("App", c.id, kCodePage), {c.id, c.new_reason});
        expect_reason(judge_hint_id("App", c.id, kCodePage), {c.id, c.kept_reason});
    }
}

TEST(TextRules, DatesAreWrittenAsTheFeedWritesThem) {
    const struct {
        const char *text;
        DateVariant variant;
        const char *canonical;  // null: refused
    } cases[] = {
        {"now", DateVariant::Start, "now"},           {"never", DateVariant::End, "never"},
        {"6/30/2099", DateVariant::End, "6/30/2099"}, {"06/03/99", DateVariant::Start, "6/3/2099"},
        {"1-2-2030", DateVariant::End, "1/2/2030"},   {"2/1/2154", DateVariant::End, "2/1/2154"},
        {"2/1/2155", DateVariant::End, nullptr},      {"13/1/2030", DateVariant::End, nullptr},
        {"never", DateVariant::Start, nullptr},       {"now", DateVariant::End, nullptr},
        {"tomorrow", DateVariant::End, nullptr},      {"1/1/1999", DateVariant::Start, nullptr},
    };
    for (const auto &c : cases) {
        const Refusable<std::string> canonical = canonical_date("end", c.text, c.variant);
        EXPECT_EQ(bool(canonical), c.canonical != nullptr) << c.text << ": " << reason_of(canonical);
        if (c.canonical && canonical) EXPECT_EQ(*canonical, c.canonical) << c.text;
    }
}

TEST(TextRules, OptionNumbersMustReadBackUnchanged) {
    const struct {
        const char *key;
        const char *value;
        const char *stored;  // null: refused
    } cases[] = {
        {"update", "300", "300"},
        {"update", "065535", "65535"},
        {"update", "65536", nullptr},
        {"update", "-1", nullptr},
        {"update", "5 ", nullptr},
        {"gethints", "255", "255"},
        {"gethints", "256", nullptr},
        {"attempts", "99999999999", nullptr},
        {"usedefaults", "2", nullptr},
        {"random", "yes", "1"},
        {"random", "no", "0"},
        {"random", "maybe", nullptr},
        {"url", "feeds.example/hints.txt", "feeds.example/hints.txt"},
    };
    for (const auto &c : cases) {
        const Refusable<std::string> stored = stored_option_value(*application_option(c.key), c.value);
        EXPECT_EQ(bool(stored), c.stored != nullptr) << c.key << "=" << c.value << ": " << reason_of(stored);
        if (c.stored && stored) EXPECT_EQ(*stored, c.stored) << c.key << "=" << c.value;
    }
}

}  // namespace
