// A fresh library on the test platform for every test, and a host that
// records what its callbacks receive.
#ifndef VELMORA_LIBRARY_FIXTURE_H
#define VELMORA_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/library_state.h"
#include "core/settings.h"
#include "feed/feed_values.h"
#include "hints/hint_list.h"
#include "session/feed_intake.h"
#include "temporary_registry_root.h"
#include "test_platform.h"
#include "velmora.h"
#include "library_reset.h"

struct Shown {
    std::string line1;
    std::string line2;
    std::thread::id thread;
    uint64_t at;  // milliseconds_now when shown
};

// What the host's callbacks have received, from any thread.
class RecordingHost {
public:
    static RecordingHost &get() {
        static RecordingHost host;
        return host;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.clear();
        counts_.clear();
    }
    void record_shown(const char *line1, const char *line2) {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.push_back({line1, line2, std::this_thread::get_id(), platform().milliseconds_now()});
    }
    void record_count(int32_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        counts_.push_back(count);
    }
    std::vector<Shown> shown() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }
    std::vector<std::string> shown_lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> lines;
        for (const Shown &s : shown_) lines.push_back(s.line1);
        return lines;
    }
    // When each hint was shown, in milliseconds since the given moment.
    std::vector<uint64_t> shown_since(uint64_t moment) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<uint64_t> times;
        for (const Shown &s : shown_) times.push_back(s.at - moment);
        return times;
    }
    std::vector<int32_t> counts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return counts_;
    }
    size_t shown_count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
    std::vector<int32_t> counts_;
};

inline void VELMORA_CALLBACK record_display(const char *line1, const char *line2) {
    RecordingHost::get().record_shown(line1, line2);
}

inline void VELMORA_CALLBACK record_count(int32_t count) { RecordingHost::get().record_count(count); }

// A scan's values as the library's download makes them: judged and stored
// under the application that init named, into the library's own sink. A new
// scan begins when init has named another application.
class LibraryFeedValues {
public:
    FeedValues &operator()() {
        TextField current;
        {
            LibraryLock lock;
            text_copy(current, g_settings.application_name);
        }
        if (!values_ || strcmp(current, application_) != 0) {
            text_copy(application_, current);
            values_ = std::make_unique<FeedValues>(application_, library_feed_sink(application_));
        }
        return *values_;
    }

private:
    TextField application_ = {};
    std::unique_ptr<FeedValues> values_;
};

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = &TestPlatform::install();
        library_state_reset();
        RecordingHost::get().clear();
    }
    void TearDown() override {
        library_state_reset();
        // A close leaves a slow name lookup behind; it still calls through
        // the table until the resolver answers.
        clock_->wait_until_detached_threads_end();
        TestPlatform::uninstall();
    }

    // init with the given update and flags and the recording callbacks.
    int32_t init(int32_t update = 10, uint8_t usedefaults = 0, uint8_t random = 0) {
        return _velmora_init(app(), update, 0, nullptr, nullptr, nullptr, 1, usedefaults, random,
                             "", record_display, record_count);
    }
    int32_t add(const char *id, const char *line1 = nullptr, const char *line2 = "",
                const char *url = "http://example.test/") {
        HintInput hint = {id, line1 ? line1 : id, line2, url};
        return _velmora_addhint(&hint);
    }
    // Appends a hint as stored and fetched hints arrive: behind the defaults.
    void add_fetched(const char *id) {
        HintRecord *record = record_new();
        snprintf(record->id, sizeof record->id, "%s", id);
        snprintf(record->line1, sizeof record->line1, "%s", id);
        LibraryLock lock;
        ASSERT_TRUE(list_append(record));
    }
    int32_t current() {
        LibraryLock lock;
        return g_hints.current;
    }
    void set_current(int32_t position) {
        LibraryLock lock;
        g_hints.current = position;
    }
    std::vector<std::string> shown() const { return RecordingHost::get().shown_lines(); }

    // The application name to init with.
    static const char *app() { return "VelmoraTest"; }

    // Every test stores into a registry of its own.
    TemporaryRegistryRoot registry_;
    TestPlatform *clock_ = nullptr;
    LibraryFeedValues feed_values_;
};

#endif  // VELMORA_LIBRARY_FIXTURE_H
