// The request target's decoding: what newer and older library builds send.
#include "http/request_target.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Each decoded byte takes three characters here, so the raw text is three times as long as the
// size asked for.
std::string encoded(size_t bytes) {
    std::string text;
    for (size_t i = 0; i < bytes; i++) text += "%41";
    return text;
}

// A value runs from the first '=' to the next '&', so a=b&&x=1 gives a=b and the empty piece is
// passed over. A '%' without two hex digits after it is kept as text, and escapes are decoded in
// the path too.
TEST(RequestTarget, DecodesWhatTheLibrarySends) {
    const struct {
        const char *raw;
        const char *path;
        const char *app;  // null when the target has no single app field
    } cases[] = {
        {"/feed?app=Demo%20App", "/feed", "Demo App"},
        {"/feed?app=Demo App", "/feed", "Demo App"},
        {"/feed?app=C++ Tool", "/feed", "C++ Tool"},
        {"/feed?app=C%2b%2B", "/feed", "C++"},
        {"/feed?app=100% Fun", "/feed", "100% Fun"},  // a lone '%' stays
        {"/feed?app=%4", "/feed", "%4"},
        {"/feed?app=%zz", "/feed", "%zz"},
        {"/feed?app=", "/feed", ""},
        {"/feed?app", "/feed", ""},
        {"/feed?app=a=b&&x=1", "/feed", "a=b"},
        {"/feed?app=a&app=b", "/feed", nullptr},
        {"/feed", "/feed", nullptr},
        {"/f%65ed?x=1", "/feed", nullptr},
        {"/report?id=1&app=A B&action=hint", "/report", "A B"},
    };
    for (const auto &c : cases) {
        RequestTarget target;
        ASSERT_TRUE(parse_request_target(c.raw, target)) << c.raw;
        EXPECT_EQ(target.path, c.path) << c.raw;
        // Null stands both for a field that is absent and for one given twice, while a field
        // present without a value gives an empty string. Callers must test the pointer before
        // reading it.
        const std::string *app = target.only("app");
        if (c.app) {
            ASSERT_NE(app, nullptr) << c.raw;
            EXPECT_EQ(*app, c.app) << c.raw;
        } else {
            EXPECT_EQ(app, nullptr) << c.raw;
        }
    }
}

// Every field sent is there for its reader to judge, an empty one too.
TEST(RequestTarget, KeepsEveryFieldInTheOrderSent) {
    const struct {
        const char *raw;
        std::vector<std::pair<std::string, std::string>> fields;
    } cases[] = {
        {"/report", {}},
        {"/report?", {}},
        {"/report?id=1&app=A B&action=hint", {{"id", "1"}, {"app", "A B"}, {"action", "hint"}}},
        {"/report?id=1&&app=A", {{"id", "1"}, {"", ""}, {"app", "A"}}},
        {"/report?&", {{"", ""}, {"", ""}}},
        {"/report?id=1&", {{"id", "1"}, {"", ""}}},
        {"/report?=x&app", {{"", "x"}, {"app", ""}}},
        {"/report?a%3Db=c=d", {{"a=b", "c=d"}}},
    };
    for (const auto &c : cases) {
        RequestTarget target;
        ASSERT_TRUE(parse_request_target(c.raw, target)) << c.raw;
        std::vector<std::pair<std::string, std::string>> fields;
        for (const QueryField &field : target.fields) fields.emplace_back(field.name, field.value);
        EXPECT_EQ(fields, c.fields) << c.raw;
    }
}

// Sizes come in pairs, the last one taken and the first one refused, so a limit off by one fails
// either way. A query of nothing but '&' has no field to be too long, which leaves the query limit
// alone to decide.
TEST(RequestTarget, RefusesWhatIsNoTargetOrOverTheLimits) {
    const std::string at_limit(kFieldLimit, 'x');
    const struct {
        std::string raw;
        bool taken;
    } cases[] = {
        {"", false},
        {"feed?app=x", false},
        {"*", false},
        {"/feed?app=" + at_limit, true},
        {"/feed?app=" + at_limit + "x", false},
        {"/feed?" + at_limit + "x=1", false},
        // The limit is of the decoded bytes.
        {"/feed?app=" + encoded(kFieldLimit), true},
        {"/feed?app=" + encoded(kFieldLimit + 1), false},
        {"/feed?" + std::string(kQueryLimit, '&'), true},
        {"/feed?" + std::string(kQueryLimit + 1, '&'), false},
    };
    for (const auto &c : cases) {
        RequestTarget target;
        EXPECT_EQ(parse_request_target(c.raw, target), c.taken) << c.raw.substr(0, 40) << " (" << c.raw.size() << ")";
    }
}

}  // namespace
