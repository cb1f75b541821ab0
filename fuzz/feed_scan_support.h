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
    FeedActions actions = {};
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

// The first input byte picks a run of plain text to put before the rest, so
// that the rest meets the edges of the reads (8192) and of the first buffer
// (16384) at every offset. No pattern holds an 'x', so the run changes
// nothing that a scan does.
struct FeedFuzzInput {
    std::string body;    // the input without its first byte
    std::string padded;  // the same behind the run
};

inline FeedFuzzInput feed_fuzz_input(const uint8_t *data, size_t size) {
    FeedFuzzInput input;
    if (size == 0) return input;
    input.body.assign(reinterpret_cast<const char *>(data) + 1, size - 1);
    const size_t edge = data[0] & 0x80 ? 16384 : 8192;
    const size_t run = edge - 100 + (data[0] & 0x7F);
    input.padded = std::string(run, 'x') + input.body;
    return input;
}

inline FeedRecord feed_record_scan(FeedScanFunction scan, const std::string &bytes) {
    return feed_record_scan(scan, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

#endif  // VELMORA_FEED_SCAN_SUPPORT_H
