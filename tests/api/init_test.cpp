#include <cstring>
#include <string>

#include "core/settings.h"
#include "session/feed_download.h"
#include "library_fixture.h"

namespace {

class InitTest : public LibraryTest {};

struct RefusedInit {
    const char *name;
    const char *application;
    uint32_t attempts;
    uint8_t usedefaults;
    uint8_t random;
    bool display;
};

TEST_F(InitTest, RefusedArgumentsKeepTheEarlierSettings) {
    // The values checked below differ from what the refused calls pass, for example attempts 2
    // against 0 or 1 and usedefaults 1 against 0 or 2, so a call that stored some arguments before
    // refusing would show.
    ASSERT_EQ(1, _velmora_init("First", 10, 3, "cgi.test/r", "feed.test/f", nullptr, 2, 1, 0, "ref",
                               record_display, nullptr));
    // Each row breaks a single argument and keeps the others acceptable, so a refusal can only
    // come from the one it names.
    const RefusedInit cases[] = {
        {"no application name", nullptr, 1, 0, 0, true},
        {"attempts 0", "Second", 0, 0, 0, true},
        {"usedefaults 2", "Second", 1, 2, 0, true},
        {"random 2", "Second", 1, 0, 2, true},
        {"no display callback", "Second", 1, 0, 0, false},
    };
    for (const RefusedInit &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(-1, _velmora_init(c.application, 99, 9, "x", "y", "z", c.attempts, c.usedefaults,
                                    c.random, "r2", c.display ? record_display : nullptr, record_count));
        LibraryLock lock;
        EXPECT_STREQ("First", g_settings.application_name);
        EXPECT_EQ(10, g_settings.options.update);
        EXPECT_EQ(3, g_settings.options.gethints);
        EXPECT_STREQ("http://feed.test/f", g_settings.options.url);
        EXPECT_EQ(2u, g_settings.options.attempts);
        EXPECT_EQ(1, g_settings.options.usedefaults);
        EXPECT_EQ(nullptr, g_settings.count_callback);
    }
}

TEST_F(InitTest, AddressesGetThePrefixOnlyWhenTheyLackIt) {
    const struct {
        const char *given;
        const char *stored;
    } cases[] = {
        {"feed.test/hints.txt", "http://feed.test/hints.txt"},
        {"http://feed.test/", "http://feed.test/"},
        {"HTTP://feed.test/", "http://HTTP://feed.test/"},  // case-sensitive
        {"http:/", "http://http:/"},                        // shorter than the prefix
        // Blanks around an address are no part of it; blanks alone are none.
        {" \tfeed.test/x\t ", "http://feed.test/x"},
        {"  http://feed.test/", "http://feed.test/"},
        {"", ""},
        {" \t", ""},
        // The prefix alone is no address either, as it loads back from the store.
        {"http://", ""},
        {" http:// ", ""},
        {nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(null)");
        ASSERT_EQ(1, _velmora_init(app(), 0, 0, c.given, c.given, c.given, 1, 0, 0, c.given,
                                   record_display, nullptr));
        EXPECT_EQ(c.stored[0] != 0, download_due() == 1) << "an empty url downloads nothing";
        LibraryLock lock;
        EXPECT_STREQ(c.stored, g_settings.options.cgi);
        EXPECT_STREQ(c.stored, g_settings.options.url);
        EXPECT_STREQ(c.stored, g_settings.options.backupurl);
        // The referrer is kept as given; null is an empty text.
        EXPECT_STREQ(c.given ? c.given : "", g_settings.options.referrer);
    }
}

TEST_F(InitTest, LongTextsAreCutTo999CharactersAndZeroFilled) {
    const std::string name(1500, 'n');
    const std::string address = "http://" + std::string(1200, 'a');
    ASSERT_EQ(1, _velmora_init(name.c_str(), 0, 0, nullptr, address.c_str(), "b", 1, 0, 0, nullptr,
                               record_display, nullptr));
    LibraryLock lock;
    EXPECT_EQ(name.substr(0, 999), g_settings.application_name);
    EXPECT_EQ(address.substr(0, 999), g_settings.options.url);
    EXPECT_EQ(0, g_settings.options.url[999]);
    // A short text after a long one leaves no stale bytes behind it.
    const char *backup = g_settings.options.backupurl;
    EXPECT_STREQ("http://b", backup);
    for (size_t i = strlen(backup); i < kTextFieldBytes; i++) ASSERT_EQ(0, backup[i]);
}

TEST_F(InitTest, InitTouchesNeitherTheListNorTheFlags) {
    ASSERT_EQ(1, init());
    ASSERT_EQ(1, add("a"));
    // Set by hand between the two inits, so that a second init which cleared it would be noticed.
    g_reset_flag = 1;
    ASSERT_EQ(1, init(30));
    EXPECT_EQ(1, _velmora_counthints());
    EXPECT_EQ(1, g_reset_flag.load());
}

}  // namespace
