#include "store/registry_store.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "feed/feed_values.h"
#include "library_fixture.h"
#include "library_reset.h"
#include "session/stored_state.h"
#include "core/hint_key.h"

namespace {

// A value as the registry returns it, before any conversion by the store. present stays false when
// either the key or the value cannot be read.
struct RawValue {
    bool present = false;
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
};

class StoreTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // Today is 25 March 2026 for the tests that don't move the clock; the start and end dates
        // below are chosen around it.
        clock_->set_local_now(2026, 3, 25);
        ASSERT_EQ(1, _velmora_init(app(), 10, 3, "cgi.test", "feed.test", "backup.test", 2,
                                   0, 0, "ref", record_display, record_count));
        app_path_ = std::string(kProductKeyPath) + "\\" + app();
    }

    std::string hint_path(const std::string &id) const { return app_path_ + "\\" + id; }

    // Writes past the store's own code, so tests can plant wrong types, odd sizes and incomplete
    // sets. The key is created if it doesn't exist yet.
    static void put(const std::string &path, const char *name, uint32_t type, const void *data, size_t size) {
        RegistryKey *key = nullptr;
        ASSERT_EQ(kRegistryOk, platform().registry_create_key(path.c_str(), &key));
        platform().registry_set_value(key, name, type, static_cast<const uint8_t *>(data),
                                      static_cast<uint32_t>(size));
        platform().registry_close_key(key);
    }
    static void put_number(const std::string &path, const char *name, uint32_t value) {
        // Lays the number out with its lowest byte first, whatever the machine's order: 0x10000
        // becomes 00 00 01 00.
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        put(path, name, kRegistryDword, bytes, 4);
    }
    static void put_text(const std::string &path, const char *name, const std::string &text) {
        // The size counts the terminator, as the store does for its own texts.
        put(path, name, kRegistryString, text.c_str(), text.size() + 1);
    }
    static RawValue get(const std::string &path, const char *name) {
        RawValue value;
        RegistryKey *key = nullptr;
        if (platform().registry_open_key(path.c_str(), &key) != kRegistryOk) return value;
        std::vector<uint8_t> data(4096);
        // The size goes in as the room in the buffer and comes back as the length of the value,
        // which then cuts the copy to the bytes really read.
        uint32_t size = static_cast<uint32_t>(data.size());
        if (platform().registry_query_value(key, name, &value.type, data.data(), &size) == kRegistryOk) {
            value.present = true;
            value.bytes.assign(data.begin(), data.begin() + size);
        }
        platform().registry_close_key(key);
        return value;
    }
    static bool key_exists(const std::string &path) {
        RegistryKey *key = nullptr;
        if (platform().registry_open_key(path.c_str(), &key) != kRegistryOk) return false;
        platform().registry_close_key(key);
        return true;
    }

    // A stored hint as the feed's commit leaves it.
    void store_hint(const char *id, HintDate start, HintDate end, const char *line1 = nullptr) {
        // Starting from a zeroed record leaves no stray bytes in the fields. The hint is stored
        // but not listed, so a test sees it in the list only after a load.
        HintRecord hint = {};
        text_copy(hint.id, id);
        text_copy(hint.line1, line1 ? line1 : id);
        text_copy(hint.line2, "second");
        text_copy(hint.url, "http://shop.test/x");
        hint.start_date = start;
        hint.end_date = end;
        store_save_hint(app(), hint);
    }
    // Copies the ids in list order while holding the lock, so the comparison can run after the
    // lock is released.
    std::vector<std::string> listed_ids() {
        LibraryLock lock;
        std::vector<std::string> ids;
        for (int32_t i = 0; i < g_hints.count; i++) ids.push_back(g_hints.entries[i]->id);
        return ids;
    }

    std::string app_path_;
};

// As a start date this means already started, as an end date never ending; "e-forever" uses it for
// both.
constexpr HintDate kNoDate = {0, 0, 0};
// Years are kept as an offset from 1900, so 2026 is 126. The fields of HintDate come in the order
// month, day, year.
HintDate day(int month, int d, int year = 2026) {
    return {static_cast<uint8_t>(month), static_cast<uint8_t>(d), year - 1900};
}

// With no application key in the registry, the start keeps the host's options and lists just the
// hint the host added.
TEST_F(StoreTest, AFirstRunLoadsNothing) {
    ASSERT_EQ(1, add("default"));
    ASSERT_EQ(1, _velmora_start());
    EXPECT_EQ(std::vector<std::string>{"default"}, listed_ids());
    LibraryLock lock;
    EXPECT_STREQ("http://feed.test", g_settings.options.url);
    EXPECT_EQ(10, g_settings.options.update);
    EXPECT_EQ(DAYS_NO_DATE, days_until(g_last_download_date));
    EXPECT_EQ(0, g_connectionfix);
}

TEST_F(StoreTest, OptionsKeepTheirWidthsAndBytes) {
    {
        LibraryLock lock;
        Options &o = g_settings.options;
        o.update = 70000;  // 16 bits kept
        o.gethints = 44;
        o.attempts = 65537;
        o.usedefaults = 1;
        o.random = 1;
        o.option_date = {6, 30, 255};  // 2155: comes back as the invalid marker
        text_copy(o.cgi, std::string(999, 'c').c_str());
        text_copy(o.url, "http://feed.test/x");
        text_copy(o.backupurl, "");
        text_copy(o.referrer, "ref");
    }
    save_current_options();
    const RawValue update = get(app_path_, "opt_update");
    ASSERT_TRUE(update.present);
    EXPECT_EQ(kRegistryDword, update.type);
    // 70000 is 0x11170. The low 16 bits, 0x1170, are kept, and they fill a four-byte value with
    // the low byte first; they read back as 4464.
    EXPECT_EQ((std::vector<uint8_t>{0x70, 0x11, 0, 0}), update.bytes);
    const RawValue url = get(app_path_, "opt_url");
    EXPECT_EQ(kRegistryString, url.type);
    EXPECT_EQ(19u, url.bytes.size());  // the text and its terminator
    EXPECT_EQ(0, url.bytes.back());

    // The second init puts other values in place, such as an update of 1 and 9 attempts, so the
    // checks below can pass only with values from the store.
    _velmora_init(app(), 1, 1, nullptr, nullptr, nullptr, 9, 0, 0, nullptr, record_display,
                  nullptr);
    load_stored_options();
    LibraryLock lock;
    const Options &o = g_settings.options;
    EXPECT_EQ(70000 & 0xffff, o.update);
    EXPECT_EQ(44, o.gethints);
    // 65537 is 0x10001, and its low 16 bits are 1.
    EXPECT_EQ(1u, o.attempts);
    EXPECT_EQ(1, o.usedefaults);
    EXPECT_EQ(1, o.random);
    EXPECT_EQ(6, o.option_date.month);
    EXPECT_EQ(INVALID_YEAR, o.option_date.year);
    // 999 characters and the terminator fill the 1000-byte room exactly, so this is the longest
    // text that survives the round trip.
    EXPECT_EQ(std::string(999, 'c'), o.cgi);
    EXPECT_STREQ("http://feed.test/x", o.url);
    EXPECT_STREQ("", o.backupurl);
    EXPECT_STREQ("ref", o.referrer);
}

TEST_F(StoreTest, OptionsLoadAllOrNothing) {
    const char *names[] = {"opt_update", "opt_gethints", "opt_attempts", "opt_usedefaults",
                           "opt_random", "opt_month",    "opt_day",      "opt_year",
                           "opt_cgi",    "opt_url",      "opt_backupurl", "opt_referrer"};
    for (const char *missing : names) {
        SCOPED_TRACE(missing);
        TemporaryRegistryRoot::remove_key_tree(app_path_, 0);
        for (const char *name : names) {
            if (name == missing) continue;
            if (strncmp(name, "opt_", 4) == 0 && (strstr(name, "cgi") || strstr(name, "url") || strstr(name, "ref")))
                put_text(app_path_, name, "stored");
            else
                put_number(app_path_, name, 1);
        }
        load_stored_options();
        LibraryLock lock;
        EXPECT_EQ(10, g_settings.options.update);
        EXPECT_STREQ("http://feed.test", g_settings.options.url);
    }
    // A text too large for the 1000-byte room cannot be read either.
    for (const char *name : names) put_number(app_path_, name, 1);
    put_text(app_path_, "opt_cgi", std::string(1000, 'x'));
    load_stored_options();
    {
        LibraryLock lock;
        EXPECT_EQ(10, g_settings.options.update);
    }
    // Zero tries, as older builds could store, would stop every download:
    // the host's values stand.
    put_text(app_path_, "opt_cgi", "bare.test");
    put_number(app_path_, "opt_attempts", 0x10000);
    load_stored_options();
    {
        LibraryLock lock;
        EXPECT_EQ(10, g_settings.options.update);
    }
    // A feed address of the prefix alone, as older builds stored from a
    // feed, would load as none and end every later download: the host's
    // values stand, so that its own address still fetches a feed.
    put_number(app_path_, "opt_attempts", 1);
    for (const char *url : {"http://", " http:// ", ""}) {
        SCOPED_TRACE(url);
        put_text(app_path_, "opt_url", url);
        load_stored_options();
        LibraryLock lock;
        EXPECT_EQ(10, g_settings.options.update);
        EXPECT_STREQ("http://feed.test", g_settings.options.url);
    }
    // Complete: taken as stored, without the address prefix; the prefix
    // alone, as older builds stored an empty address, is no address.
    put_text(app_path_, "opt_url", "stored");
    put_text(app_path_, "opt_backupurl", "http://");
    load_stored_options();
    LibraryLock lock;
    EXPECT_EQ(1, g_settings.options.update);
    EXPECT_STREQ("bare.test", g_settings.options.cgi);
    EXPECT_STREQ("", g_settings.options.backupurl);
}

TEST_F(StoreTest, NumbersAreReadFromTheFirstBytesWhateverTheType) {
    // A number is built from as many leading bytes as its field holds, lowest first. 'A' and 'B'
    // give 0x4241 for the 16-bit update and 'A' for the 8-bit gethints. The missing bytes of a
    // shorter value count as zero, so a single 7 stays 7.
    const struct {
        uint32_t type;
        std::vector<uint8_t> bytes;
        int32_t update;
        uint8_t gethints;
    } cases[] = {
        {kRegistryString, {'A', 'B', 0}, 0x4241, 'A'},
        {kRegistryDword, {0xff, 0xff, 0xff, 0xff}, 0xffff, 0xff},
        {3, {7}, 7, 7},  // one byte of binary data
    };
    const char *texts[] = {"opt_cgi", "opt_url", "opt_backupurl", "opt_referrer"};
    const char *numbers[] = {"opt_attempts", "opt_usedefaults", "opt_random", "opt_month", "opt_day", "opt_year"};
    for (const auto &c : cases) {
        for (const char *name : texts) put_text(app_path_, name, "t");
        for (const char *name : numbers) put_number(app_path_, name, 1);
        // The same bytes go into both options, so each case shows the 16-bit and the 8-bit reading
        // side by side.
        put(app_path_, "opt_update", c.type, c.bytes.data(), c.bytes.size());
        put(app_path_, "opt_gethints", c.type, c.bytes.data(), c.bytes.size());
        load_stored_options();
        LibraryLock lock;
        EXPECT_EQ(c.update, g_settings.options.update);
        EXPECT_EQ(c.gethints, g_settings.options.gethints);
    }
}

// The newest signing time keeps all 32 bits; a value that cannot be one
// (longer than four bytes) says that a replay cannot be ruled out.
TEST_F(StoreTest, TheSigningTimeKeepsAllItsBits) {
    uint32_t signed_at = 99;
    EXPECT_TRUE(store_load_last_signed_time(app(), &signed_at));
    EXPECT_EQ(0u, signed_at);
    store_save_last_signed_time(app(), 4294967295u);
    EXPECT_EQ((std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff}), get(app_path_, "last_signed_time").bytes);
    EXPECT_EQ(kRegistryDword, get(app_path_, "last_signed_time").type);
    EXPECT_TRUE(store_load_last_signed_time(app(), &signed_at));
    EXPECT_EQ(4294967295u, signed_at);
    store_save_last_signed_time(app(), 0x01020304u);
    EXPECT_TRUE(store_load_last_signed_time(app(), &signed_at));
    EXPECT_EQ(0x01020304u, signed_at);
    const uint8_t longer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    put(app_path_, "last_signed_time", kRegistryDword, longer, sizeof longer);
    EXPECT_FALSE(store_load_last_signed_time(app(), &signed_at));
    EXPECT_EQ(0u, signed_at);
}

TEST_F(StoreTest, TextsLoseTheirLastByteWithoutATerminator) {
    HintRecord record = {};
    // The date values must exist, though they are zero: a hint with a missing value is not loaded,
    // and the texts could not be checked.
    put_number(hint_path("h"), "start_month", 0);
    for (const char *name : {"start_day", "start_year", "end_month", "end_day", "end_year"})
        put_number(hint_path("h"), name, 0);
    put(hint_path("h"), "line1", kRegistryString, "abc", 3);
    // A value of size zero has no last byte to replace and must come back as an empty text.
    put(hint_path("h"), "line2", kRegistryString, "", 0);
    put_text(hint_path("h"), "url", std::string(999, 'u'));
    store_load_hint(app(), &record, "h");
    EXPECT_STREQ("h", record.id);
    // The byte before the size that the registry reports becomes the end:
    // "ab" where the registry gives the three bytes back as stored (Wine
    // adds a terminator of its own, and then "abc" stays whole).
    const RawValue raw = get(hint_path("h"), "line1");
    ASSERT_FALSE(raw.bytes.empty());
    // The expected text is worked out from what the registry really returns: its last byte is
    // dropped, and c_str() ends the text at any earlier terminator. So the check holds whether or
    // not the registry added one.
    EXPECT_EQ(std::string(raw.bytes.begin(), raw.bytes.end() - 1).c_str(), std::string(record.line1));
#if !defined(_WIN32)
    EXPECT_STREQ("ab", record.line1);
#endif
    EXPECT_STREQ("", record.line2);
    EXPECT_EQ(std::string(999, 'u'), record.url);
}

// A hint ends on its end date, not the day after, and starts on its start date. An invalid end
// counts as ended, an invalid start as started. The ids are in alphabetical order to match the
// order in which the stored hints are listed.
TEST_F(StoreTest, StartListsStartedHintsAndDeletesEndedOnesAfterwards) {
    store_hint("a-ended-today", kNoDate, day(3, 25));
    store_hint("b-ended", day(1, 1), day(3, 24));
    store_hint("c-invalid-end", kNoDate, {1, 1, INVALID_YEAR});
    store_hint("d-started", day(3, 25), day(3, 26));
    store_hint("e-forever", kNoDate, kNoDate);
    store_hint("f-tomorrow", day(3, 26), kNoDate);
    store_hint("g-invalid-start", {1, 1, INVALID_YEAR}, kNoDate);
    ASSERT_EQ(1, add("default"));
    ASSERT_EQ(1, _velmora_start());
    EXPECT_EQ((std::vector<std::string>{"default", "d-started", "e-forever", "g-invalid-start"}), listed_ids());
    for (const char *gone : {"a-ended-today", "b-ended", "c-invalid-end"}) EXPECT_FALSE(key_exists(hint_path(gone)));
    // "f-tomorrow" is not listed today but must keep its key, or it could not appear on its start
    // date.
    for (const char *kept : {"d-started", "e-forever", "f-tomorrow", "g-invalid-start"})
        EXPECT_TRUE(key_exists(hint_path(kept)));
    _velmora_close();

    // The next day the future hint is listed, and the one that ended today goes.
    library_state_reset();
    // On 26 March "d-started" reaches its end date and "f-tomorrow" its start date, so the two
    // change places in the list.
    clock_->set_local_now(2026, 3, 26);
    ASSERT_EQ(1, _velmora_init(app(), 10, 3, nullptr, "f", nullptr, 1, 0, 0, nullptr,
                               record_display, nullptr));
    ASSERT_EQ(1, add("default"));
    ASSERT_EQ(1, _velmora_start());
    EXPECT_EQ((std::vector<std::string>{"default", "e-forever", "f-tomorrow", "g-invalid-start"}), listed_ids());
    EXPECT_FALSE(key_exists(hint_path("d-started")));
}

// A host killed while a commit writes a hint leaves its key with the first
// of the commit's values only: nothing can list that key, and the start
// deletes it. A complete key that cannot be read stays, as does a key that
// no commit could have made.
TEST_F(StoreTest, KeysThatACommitLeftUnfinishedAreDeletedAtStart) {
    // What a commit writes, in its order.
    const char *const kCommitValues[] = {"start_month", "start_day", "start_year", "end_month", "end_day",
                                         "end_year",    "line1",     "line2",      "url"};
    constexpr size_t kValues = sizeof kCommitValues / sizeof kCommitValues[0];
    store_hint("whole", kNoDate, kNoDate);
    for (const char *name : kCommitValues) EXPECT_TRUE(get(hint_path("whole"), name).present) << name;
    for (size_t written = 0; written < kValues; written++) {
        const std::string path = hint_path("cut" + std::to_string(written));
        RegistryKey *key = nullptr;
        ASSERT_EQ(kRegistryOk, platform().registry_create_key(path.c_str(), &key));
        platform().registry_close_key(key);
        for (size_t i = 0; i < written; i++) {
            if (i < 6)
                put_number(path, kCommitValues[i], 0);
            else
                put_text(path, kCommitValues[i], "text");
        }
    }
    // Every value there, but a text too large for the load's room.
    store_hint("too-large", kNoDate, kNoDate);
    put_text(hint_path("too-large"), "line2", std::string(1200, 'x'));
    store_hint("a\\b", kNoDate, kNoDate);  // a backslash opens a level: "a" has no values
    ASSERT_EQ(1, add("default"));
    ASSERT_EQ(1, _velmora_start());
    EXPECT_EQ((std::vector<std::string>{"default", "whole"}), listed_ids());
    for (size_t written = 0; written < kValues; written++)
        EXPECT_FALSE(key_exists(hint_path("cut" + std::to_string(written)))) << written << " values written";
    EXPECT_TRUE(key_exists(hint_path("whole")));
    EXPECT_TRUE(key_exists(hint_path("too-large")));
    EXPECT_TRUE(key_exists(hint_path("a\\b")));
}

TEST_F(StoreTest, AFailedAllocationStopsTheLoadAndDeletesNothing) {
    store_hint("a", kNoDate, day(1, 1));  // ended
    store_hint("b", kNoDate, kNoDate);
    store_hint("c", kNoDate, kNoDate);
    ASSERT_EQ(1, add("default"));
    // The count begins here, after the host's own hint was added. Loading "a" and "b" takes one
    // allocation each, even though "a" has ended, so the third falls on "c".
    clock_->fail_call(Call::AllocateRecord, 3);  // while loading "c"
    ASSERT_EQ(1, _velmora_start());
    EXPECT_EQ((std::vector<std::string>{"default", "b"}), listed_ids());
    // Ended hints are deleted after the load has gone through, so a load that stops early leaves
    // "a" in the registry. "b", listed before the failure, stays listed.
    EXPECT_TRUE(key_exists(hint_path("a")));
}

// Saves and loads the date field by field. Unlike the options, the three parts don't stand or fall
// together: a part that cannot be read leaves the others to load.
TEST_F(StoreTest, LastDownloadDateAndConnectionfix) {
    {
        LibraryLock lock;
        g_last_download_date = day(3, 20);
    }
    save_last_download_date();
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 0}), get(app_path_, "last_download_month").bytes);
    EXPECT_EQ((std::vector<uint8_t>{126, 0, 0, 0}), get(app_path_, "last_download_year").bytes);
    {
        LibraryLock lock;
        // 300 stands for the year 2200, and 300 - 256 = 44 is what remains in the low 8 bits. It
        // comes back as 44, a year long past.
        g_last_download_date.year = 300;  // after 2155: the low 8 bits are stored
    }
    save_last_download_date();
    EXPECT_EQ((std::vector<uint8_t>{44, 0, 0, 0}), get(app_path_, "last_download_year").bytes);
    load_last_download_date();
    {
        LibraryLock lock;
        EXPECT_EQ(44, g_last_download_date.year);
        g_last_download_date = day(3, 20);
    }
    save_last_download_date();
    {
        LibraryLock lock;
        g_last_download_date = {};
    }
    load_last_download_date();
    {
        LibraryLock lock;
        // From 25 March back to 20 March is five days, so the result is negative for a past date.
        EXPECT_EQ(-5, days_until(g_last_download_date));
    }
    // A value that cannot be read (too large for its 6 bytes) keeps its field.
    put(app_path_, "last_download_day", kRegistryString, "12345678", 9);
    {
        LibraryLock lock;
        // Three marker values: after the load, month and year come from the store as 3 and 126,
        // while day keeps its 2.
        g_last_download_date = {1, 2, 3};
    }
    load_last_download_date();
    {
        LibraryLock lock;
        EXPECT_EQ(3, g_last_download_date.month);
        EXPECT_EQ(2, g_last_download_date.day);
        EXPECT_EQ(126, g_last_download_date.year);
    }

    // This value lies in the product key, above the application's own key, so it is written there
    // and not under app_path_.
    put_number(kProductKeyPath, "connectionfix", 0x101);
    load_stored_connectionfix();
    EXPECT_EQ(1, g_connectionfix);
}

// Commits two hints. One starts two days from now, so it is stored without being listed; the other
// ends today, so no key is made for it.
TEST_F(StoreTest, FeedCommitsStoreWhatTheyList) {
    ASSERT_EQ(1, add("default"));
    feed_values_().clear_hint();
    // Feed lines arrive with their newline. It must not reach the store, as the six bytes of
    // "Later" and its terminator show below.
    for (const auto &[keyword, line] : std::vector<std::pair<FeedKeyword, std::string>>{
             {FeedKeyword::Id, "later\n"}, {FeedKeyword::Line1, "Later\n"}, {FeedKeyword::Start, "3/27/2026\n"}})
        feed_values_().store_value(keyword, line.c_str(), line.size());
    EXPECT_EQ(FeedVerdict::StoredForLater, feed_values_().commit_hint());
    EXPECT_EQ((std::vector<uint8_t>{27, 0, 0, 0}), get(hint_path("later"), "start_day").bytes);
    EXPECT_EQ((std::vector<uint8_t>{'L', 'a', 't', 'e', 'r', 0}), get(hint_path("later"), "line1").bytes);
    feed_values_().clear_hint();
    feed_values_().store_value(FeedKeyword::Id, "gone\n", 5);
    feed_values_().store_value(FeedKeyword::End, "3/25/2026\n", 10);
    EXPECT_EQ(FeedVerdict::Ended, feed_values_().commit_hint());
    EXPECT_FALSE(key_exists(hint_path("gone")));
}

// A value that a feed gets taken means the same after a restart, and what
// would not is refused on the spot: attempts and update beyond 16 bits,
// years beyond the 8 bits of the store, ids that name no single key.
TEST_F(StoreTest, WhatAFeedGivesIsWhatTheNextStartLoads) {
    // Pairs feed values with the verdict expected for them. 65535 is the largest number that fits
    // in 16 bits; 65536 and 70000 go beyond it, and -1 lies below the range.
    const struct {
        const char *name;
        std::vector<std::pair<FeedKeyword, std::string>> values;
        FeedVerdict verdict;
    } blocks[] = {
        {"the largest stored values", {{FeedKeyword::Attempts, "65535"}, {FeedKeyword::Update, "65535"}},
         FeedVerdict::Applied},
        {"attempts 65536", {{FeedKeyword::Attempts, "65536"}}, FeedVerdict::AttemptsTooLarge},
        {"update 70000", {{FeedKeyword::Attempts, "2"}, {FeedKeyword::Update, "70000"}},
         FeedVerdict::UpdateOutOfRange},
        {"update -1", {{FeedKeyword::Attempts, "2"}, {FeedKeyword::Update, "-1"}}, FeedVerdict::UpdateOutOfRange},
    };
    for (const auto &block : blocks) {
        SCOPED_TRACE(block.name);
        // The key must be absent before each block, because its existence afterwards shows whether
        // the options were saved.
        TemporaryRegistryRoot::remove_key_tree(app_path_, 0);
        library_state_reset();
        ASSERT_EQ(1, _velmora_init(app(), 10, 3, nullptr, "feed.test", nullptr, 2, 0, 0, nullptr,
                                   record_display, nullptr));
        feed_values_().clear_options();
        feed_values_().store_value(FeedKeyword::Url, "feed.test\n", 10);
        for (const auto &[keyword, text] : block.values) feed_values_().store_value(keyword, text.c_str(), text.size());
        ASSERT_EQ(block.verdict, feed_values_().apply_options());
        // Keeps what is in force right after the feed, to compare with what a load gives after the
        // next init.
        Options applied;
        {
            LibraryLock lock;
            applied = g_settings.options;
        }
        EXPECT_EQ(block.verdict == FeedVerdict::Applied, key_exists(app_path_));
        // Stands in for a restart by putting the host's values back. A refused block stored
        // nothing, so the comparison then holds with the host's update of 10 and 2 attempts on
        // both sides.
        ASSERT_EQ(1, _velmora_init(app(), 10, 3, nullptr, "feed.test", nullptr, 2, 0, 0, nullptr,
                                   record_display, nullptr));
        load_stored_options();
        LibraryLock lock;
        EXPECT_EQ(applied.update, g_settings.options.update);
        EXPECT_EQ(applied.attempts, g_settings.options.attempts);
    }

    // The whole key path within the 260 characters of the registry's calls.
    const std::string longest(260 - hint_path("").size(), 'k');
    // 2154 is stored as 254, the last usable year, since 255 reads back as the invalid marker.
    // 2999 would need 1099, which doesn't fit in 8 bits. Such dates are refused at once, as they
    // would come back with another meaning.
    const struct {
        std::string id;
        const char *start;
        const char *end;
        FeedVerdict verdict;
        bool listed_after_restart;
    } hints[] = {
        {"ends-2154", "now", "12/31/2154", FeedVerdict::Listed, true},
        {"ends-2999", "now", "6/30/2999", FeedVerdict::InvalidDate, false},
        {"starts-2999", "6/1/2999", "never", FeedVerdict::InvalidDate, false},
        {"starts-2154", "1/1/2154", "never", FeedVerdict::StoredForLater, false},
        {longest, "now", "never", FeedVerdict::Listed, true},
        {longest + "k", "now", "never", FeedVerdict::BadId, false},
        {"a\\b", "now", "never", FeedVerdict::BadId, false},
        {"", "now", "never", FeedVerdict::BadId, false},
    };
    TemporaryRegistryRoot::remove_key_tree(app_path_, 0);
    library_state_reset();
    ASSERT_EQ(1, _velmora_init(app(), 10, 3, nullptr, "feed.test", nullptr, 2, 0, 0, nullptr,
                               record_display, nullptr));
    std::vector<std::string> listed_now;
    std::vector<std::string> listed_later;
    for (const auto &hint : hints) {
        // Shortens the trace, since two of the ids are long runs of k.
        SCOPED_TRACE(hint.id.substr(0, 20));
        feed_values_().clear_hint();
        const std::string id_line = hint.id + "\n";
        feed_values_().store_value(FeedKeyword::Id, id_line.c_str(), id_line.size());
        feed_values_().store_value(FeedKeyword::Start, hint.start, strlen(hint.start));
        feed_values_().store_value(FeedKeyword::End, hint.end, strlen(hint.end));
        EXPECT_EQ(hint.verdict, feed_values_().commit_hint());
        // Both verdicts write a key; they differ in whether the hint is also listed now.
        const bool saved = hint.verdict == FeedVerdict::Listed || hint.verdict == FeedVerdict::StoredForLater;
        // With an empty id the path would name the application key itself, which says nothing
        // about the hint, so the check is skipped.
        if (!hint.id.empty()) EXPECT_EQ(saved, key_exists(hint_path(hint.id)));
        if (hint.verdict == FeedVerdict::Listed) listed_now.push_back(hint.id);
        // "starts-2154" is stored but still waits for its date after a restart, so it belongs in
        // neither list.
        if (hint.listed_after_restart) listed_later.push_back(hint.id);
    }
    EXPECT_EQ(listed_now, listed_ids());
    // Nothing landed beside the hint keys: no hint values in the application key.
    EXPECT_FALSE(get(app_path_, "line1").present);
    library_state_reset();
    ASSERT_EQ(1, _velmora_init(app(), 10, 3, nullptr, "feed.test", nullptr, 2, 0, 0, nullptr,
                               record_display, nullptr));
    load_stored_hints();
    // The load follows the registry's order, and this matches the order of the commits because
    // "ends-2154" sorts before the run of k's.
    EXPECT_EQ(listed_later, listed_ids());
}

}  // namespace

namespace {

// The unnamed namespace opened again here is the same one as above, so StoreTest and its helpers
// can be used directly.
TEST_F(StoreTest, FailedRegistryWritesStoreLessAndNothingElse) {
    // A key that cannot be created: nothing of that save is written.
    clock_->fail_call(Call::RegistryCreate, 1);
    save_current_options();
    EXPECT_FALSE(key_exists(app_path_));

    // A value that cannot be written: the others of the same save still are.
    clock_->fail_call(Call::RegistrySet, 3);  // opt_attempts, the third value
    // The failure set for the key applied to one call, so this save can create it. Numbers count
    // from the moment fail_call is made: opt_update, opt_gethints, then opt_attempts.
    save_current_options();
    EXPECT_TRUE(get(app_path_, "opt_update").present);
    EXPECT_FALSE(get(app_path_, "opt_attempts").present);
    // opt_referrer is written after the value that failed, so its presence shows that the save
    // went on.
    EXPECT_TRUE(get(app_path_, "opt_referrer").present);

    // A hint whose save fails is listed all the same.
    ASSERT_EQ(1, add("default"));
    feed_values_().clear_hint();
    feed_values_().store_value(FeedKeyword::Id, "unsaved\n", 8);
    clock_->fail_call(Call::RegistryCreate, 1);
    // The verdict speaks of the list, not of the store: the hint is in use now, but no key was
    // made from which a later start could load it.
    EXPECT_EQ(FeedVerdict::Listed, feed_values_().commit_hint());
    EXPECT_FALSE(key_exists(hint_path("unsaved")));
    EXPECT_EQ((std::vector<std::string>{"default", "unsaved"}), listed_ids());
}

// Runs three loads on the same list, each with a different registry call failing. What earlier
// loads listed must stay, and a failure may only limit what is added.
TEST_F(StoreTest, FailedReadsAndEnumerationsLoadNothingMore) {
    store_hint("a", kNoDate, kNoDate);
    store_hint("b", kNoDate, kNoDate);
    ASSERT_EQ(1, add("default"));
    clock_->fail_call(Call::RegistryEnum, 2);  // the enumeration ends after "a"
    load_stored_hints();
    EXPECT_EQ((std::vector<std::string>{"default", "a"}), listed_ids());

    clock_->fail_call(Call::RegistryOpen, 1);  // the application key
    load_stored_hints();
    // Without the application key there is nothing to enumerate, so the two entries listed so far
    // remain as they were.
    EXPECT_EQ(2u, listed_ids().size());

    clock_->fail_call(Call::RegistryQuery, 1);  // the first value of "a"
    load_stored_hints();
    // "a" is still there from the first load, although reading it failed this time. The load went
    // on to "b": one unreadable hint is passed over, whereas a failed allocation ends the load.
    EXPECT_EQ((std::vector<std::string>{"default", "a", "b"}), listed_ids());
}

}  // namespace
