// The readers of signed feeds on their own: the key list a host carries, the
// signature line, and the check over a whole response or a body alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/base64.h"
#include "feed/feed_signature_check.h"
#include "feed/public_key_list.h"
#include "feed/signature_line.h"
#include "feed_signer.h"
#include "test_platform.h"

namespace {

struct KeyListCase {
    const char *name;
    std::string list;
    bool carried;
    int count;
};

TEST(PublicKeyList, ReadsUpToTwoKeysBetweenAnyBlanks) {
    const FeedSigner a(1);
    const FeedSigner b(2);
    const FeedSigner c(3);
    const std::string ka = a.public_key_text();
    const std::string kb = b.public_key_text();
    ASSERT_EQ(101u, ka.size());
    const KeyListCase cases[] = {
        {"nothing", "", false, 0},
        {"blanks alone", " \n\t\r\n", false, 0},
        {"one key", ka, true, 1},
        {"one key with a line end", ka + "\n", true, 1},
        {"two keys on lines", ka + "\r\n" + kb + "\r\n", true, 2},
        {"two keys and blanks", "  " + ka + " \t " + kb, true, 2},
        {"a third is not used", ka + " " + kb + " " + c.public_key_text(), true, 2},
        {"a NUL ends the list", ka + std::string(1, '\0') + kb, true, 1},
        {"a key cut short", ka.substr(0, 100), true, 0},
        {"another prefix", "velmora-p384:" + ka.substr(13), true, 0},
        {"an entry that is no key, then a key", "junk " + ka, true, 1},
        {"a key run into another", ka + kb, true, 0},
    };
    for (const KeyListCase &k : cases) {
        SCOPED_TRACE(k.name);
        const PublicKeys keys = read_public_keys(k.list.data(), k.list.size());
        EXPECT_EQ(k.carried, keys.carried);
        EXPECT_EQ(k.count, keys.count);
    }
    const std::string two = ka + " " + kb;
    const PublicKeys keys = read_public_keys(two.data(), two.size());
    uint8_t point[kPublicPointBytes];
    ASSERT_TRUE(base64_decode(kb.data() + 13, 88, point, sizeof point));
    EXPECT_EQ(0, memcmp(point, keys.points[1], sizeof point));
}

struct Base64Case {
    const char *text;
    size_t bytes;
    bool decodes;
    const char *expected;
};

TEST(Base64, DecodesTheStandardAlphabetStrictly) {
    const Base64Case cases[] = {
        {"", 0, true, ""},
        {"TWFu", 3, true, "Man"},
        {"TWE=", 2, true, "Ma"},
        {"TQ==", 1, true, "M"},
        {"TR==", 1, false, nullptr},   // bits after the last byte
        {"TWF=", 2, false, nullptr},
        {"TQ=", 1, false, nullptr},    // short
        {"TQ==", 2, false, nullptr},   // another length
        {"T===", 1, false, nullptr},
        {"TW-u", 3, false, nullptr},   // the URL alphabet is not this one
        {"TWFu", 2, false, nullptr},
        {"+/+/", 3, true, "\xfb\xff\xbf"},
    };
    for (const Base64Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[8] = {};
        EXPECT_EQ(c.decodes, base64_decode(c.text, strlen(c.text), out, c.bytes));
        if (c.decodes) EXPECT_EQ(0, memcmp(c.expected, out, c.bytes));
    }
}

TEST(SignatureLine, ReadsTheTimeAsWrittenAndTheSignature) {
    const FeedSigner key(1);
    const std::string line = key.signature_line("App", "4294967295", "body");
    SignatureLine read;
    ASSERT_TRUE(parse_signature_line(line.data(), line.size() - 1, &read));
    EXPECT_EQ(4294967295u, read.signed_at);
    EXPECT_STREQ("4294967295", read.signed_at_text);
    const std::string zero = key.signature_line("App", "0", "body");
    ASSERT_TRUE(parse_signature_line(zero.data(), zero.size() - 1, &read));
    EXPECT_EQ(0u, read.signed_at);
    // The line end is the caller's: here it is one byte too many.
    EXPECT_FALSE(parse_signature_line(line.data(), line.size(), &read));
}

struct LayoutCase {
    const char *name;
    FeedLayout layout;
    std::string prefix;  // before the signed body
    FeedSignature answer;
};

TEST(FeedSignatureCheck, ReadsAResponseToItsEmptyLineAndABodyFromItsStart) {
    TestPlatform::install();
    const FeedSigner key(1);
    const std::string keys_text = key.public_key_text();
    const PublicKeys keys = read_public_keys(keys_text.data(), keys_text.size());
    const std::string signed_body = key.sign("App", 42, "hint\nid:x\nend hint\n");
    const LayoutCase cases[] = {
        {"a response", FeedLayout::Response, "HTTP/1.0 200 OK\r\nA: b\r\n\r\n", FeedSignature::Verified},
        {"bare line ends", FeedLayout::Response, "HTTP/1.0 200 OK\nA: b\n\n", FeedSignature::Verified},
        {"a status line alone", FeedLayout::Response, "HTTP/1.0 200 OK\r\n\r\n", FeedSignature::Verified},
        {"a body", FeedLayout::Body, "", FeedSignature::Verified},
        {"a response read as a body", FeedLayout::Body, "HTTP/1.0 200 OK\r\n\r\n", FeedSignature::Unsigned},
        {"a header that never ends", FeedLayout::Response, "HTTP/1.0 200 OK\r\nA: b\r\n", FeedSignature::Unsigned},
        {"a blank line that is not empty", FeedLayout::Response, "HTTP/1.0 200 OK\r\n \r\n",
         FeedSignature::Unsigned},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        FILE *file = tmpfile();
        ASSERT_NE(nullptr, file);
        const std::string text = c.prefix + signed_body;
        fwrite(text.data(), 1, text.size(), file);
        rewind(file);
        const FeedSignatureCheck check = check_feed_signature(file, c.layout, "App", keys, 0);
        EXPECT_EQ(c.answer, check.answer) << feed_signature_word(check.answer);
        if (c.answer == FeedSignature::Verified) {
            EXPECT_EQ(42u, check.signed_at);
            EXPECT_EQ(0, check.key);
        }
        fclose(file);
    }
    TestPlatform::uninstall();
}

}  // namespace
