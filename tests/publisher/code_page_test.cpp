#include "publishing/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "publishing/text_rules.h"

namespace {

TEST(CodePage, OnlySingleByteAsciiCodePagesAreTaken) {
    const struct {
        const char *code_page;
        bool taken;
    } cases[] = {
        {"windows-1252", true}, {"CP1251", true},  {"ISO-8859-15", true}, {"KOI8-R", true},        {"UTF-8", false},
        {"SHIFT_JIS", false},   {"UTF-16", false}, {"IBM037", false},     {"no-such-page", false},
    };
    for (const auto &c : cases) EXPECT_EQ(bool(judge_code_page(c.code_page)), c.taken) << c.code_page;
}

TEST(CodePage, TextsGoIntoTheCodePageAndBack) {
    const struct {
        const char *utf8;
        const char *code_page;
        const char *bytes;  // null: refused
    } cases[] = {
        {"Caf\u00e9", "windows-1252", "Caf\xe9"},
        {"\u20ac 5", "windows-1252", "\x80 5"},
        {"\u0416", "CP1251", "\xc6"},
        {"\u2603", "windows-1252", nullptr},
        {"\u0416", "windows-1252", nullptr},
        {"bad \xc3", "windows-1252", nullptr},  // not UTF-8
    };
    for (const auto &c : cases) {
        const Refusable<std::string> bytes = code_page_bytes(c.utf8, c.code_page);
        ASSERT_EQ(bool(bytes), c.bytes != nullptr) << c.utf8 << " " << (bytes ? "" : bytes.refusal().text);
        if (!bytes) continue;
        EXPECT_EQ(*bytes, c.bytes);
        const Refusable<std::string> back = utf8_text(*bytes, c.code_page);
        ASSERT_TRUE(back) << back.refusal().text;
        EXPECT_EQ(*back, c.utf8);
    }
}

// The library sees the code page's bytes: its 999 count those, not UTF-8's.
TEST(CodePage, LengthsCountTheBytesOfTheCodePage) {
    std::string e_acute;
    for (int i = 0; i < 999; i++) e_acute += "\u00e9";
    const Refusable<std::string> bytes = feed_value_bytes("line1", e_acute, "windows-1252");
    ASSERT_TRUE(bytes) << bytes.refusal().text;
    EXPECT_EQ(bytes->size(), 999u);
    EXPECT_FALSE(feed_value_bytes("line1", e_acute + "x", "windows-1252"));
}

}  // namespace
