// What the feed fuzzers share: a scan of bytes in memory that records every
// action and the echo.
#ifndef VELMORA_FEED_SCAN_SUPPORT_H
#define VELMORA_FEED_SCAN_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "feed/feed_scanner.h"

struct FeedEvent {
    enum Kind { ClearOptions, ApplyOptions, ClearHint, CommitHint, Value } kind;
    FeedKeyword keyword;
    std::string text;
    bool operator==(const FeedEvent &other) const {
        return kind == other.kind && (kind != Value || (keyword == other.keyword && text == other.text));
    }
};

struct FeedRecord {
    std::vector<FeedEvent> events;
    std::string echo;
};

inline void feed_record_event(void *record, FeedEvent::Kind kind) {
    static_cast<FeedRecord *>(record)->events.push_back({kind, FeedKeyword::Update, {}});
}

inline FeedActions feed_recording_actions() {
    FeedActions actions;
    actions.clear_staged_options = [](void *record) { feed_record_event(record, FeedEvent::ClearOptions); };
    actions.apply_staged_options = [](void *record) { feed_record_event(record, FeedEvent::ApplyOptions); };
    actions.clear_staged_hint = [](void *record) { feed_record_event(record, FeedEvent::ClearHint); };
    actions.commit_staged_hint = [](void *record) { feed_record_event(record, FeedEvent::CommitHint); };
    actions.store_feed_value = [](void *record, FeedKeyword keyword, const char *text, size_t length) {
        if (text[length] != '\0') abort();  // terminated where the length says
        static_cast<FeedRecord *>(record)->events.push_back({FeedEvent::Value, keyword, std::string(text, length)});
    };
    return actions;
}

using FeedScanFunction = void (*)(FILE *, const FeedActions &, void *, FILE *);

// Runs scan over the bytes, echo into memory.
inline FeedRecord feed_record_scan(FeedScanFunction scan, const uint8_t *data, size_t size) {
    FeedRecord record;
    // fmemopen refuses an empty buffer; one byte read zero times is the same.
    static const uint8_t none = 0;
    FILE *input = fmemopen(const_cast<uint8_t *>(size ? data : &none), size ? size : 1, "rb");
    if (!input) abort();
    if (!size) fgetc(input);
    char *echo_bytes = nullptr;
    size_t echo_size = 0;
    FILE *echo = open_memstream(&echo_bytes, &echo_size);
    if (!echo) abort();
    const FeedActions actions = feed_recording_actions();
    scan(input, actions, &record, echo);
    fclose(echo);
    record.echo.assign(echo_bytes, echo_size);
    free(echo_bytes);
    fclose(input);
    return record;
}

#endif  // VELMORA_FEED_SCAN_SUPPORT_H
