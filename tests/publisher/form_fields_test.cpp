// A browser's form as the console reads it.
#include "console/form_fields.h"

#include <gtest/gtest.h>

namespace {

TEST(FormFields, DecodesAsBrowsersEncode) {
    const struct {
        const char *body;
        std::optional<FormFields> fields;
    } cases[] = {
        {"", FormFields{}},
        {"name=Caf%C3%A9+Tool&codepage=windows-1252",
         FormFields{{"name", "Caf\xc3\xa9 Tool"}, {"codepage", "windows-1252"}}},
        {"plus=C%2B%2B+x&empty=&bare", FormFields{{"plus", "C++ x"}, {"empty", ""}, {"bare", ""}}},
        {"&&a=1&", FormFields{{"a", "1"}}},
        {"a=%zz%4", FormFields{{"a", "%zz%4"}}},  // a broken escape stays as it came
        {"a=1&a=2", std::nullopt},                 // which one was meant is unknown
    };
    for (const auto &c : cases) EXPECT_EQ(parse_form(c.body), c.fields) << c.body;
    EXPECT_TRUE(parse_form("a=" + std::string(10, 'x'), 10));
    EXPECT_FALSE(parse_form("a=" + std::string(11, 'x'), 10));
    EXPECT_FALSE(parse_form(std::string(11, 'x') + "=1", 10));
    EXPECT_EQ(query_field("/app?name=C%2B%2B+Tool&x=1", "name"), "C++ Tool");
    EXPECT_EQ(query_field("/app", "name"), "");
    EXPECT_EQ(query_field("/app?name=a&name=b", "name"), "");
}

}  // namespace
