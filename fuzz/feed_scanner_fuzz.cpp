// Any bytes through the feed scanner: what it hands over must be what the
// rules can produce, in an order the rules allow, taken from the input in
// order; the same bytes behind a run of plain text must scan the same; the
// scan asks for one buffer only, so failing any later one changes nothing;
// without that buffer nothing happens.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "feed_scan_support.h"
#include "test_platform.h"

namespace {

constexpr size_t kTokenMax = 8191;

bool is_option_keyword(FeedKeyword keyword) { return keyword <= FeedKeyword::Referrer; }

// The input as the rules see it: carriage returns gone, cut at 0x1A.
std::string rule_input(const uint8_t *data, size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size && data[i] != 0x1A; i++)
        if (data[i] != 0x0D) bytes += static_cast<char>(data[i]);
    return bytes;
}

void check(const FeedRecord &record, const std::string &input) {
    enum { Outside, Options, Hint } block = Outside;
    size_t cursor = 0;  // values come from the input in order, without overlap
    for (const FeedEvent &event : record.events) {
        switch (event.kind) {
        case FeedEvent::ClearOptions:
            if (block != Outside) abort();
            block = Options;
            break;
        case FeedEvent::ClearHint:
            if (block != Outside) abort();
            block = Hint;
            break;
        case FeedEvent::ApplyOptions:
            if (block != Options) abort();
            block = Outside;
            break;
        case FeedEvent::CommitHint:
            if (block != Hint) abort();
            block = Outside;
            break;
        case FeedEvent::Value: {
            if (block == Outside || (block == Options) != is_option_keyword(event.keyword)) abort();
            const std::string &text = event.text;
            if (text.empty() || text.size() > kTokenMax || text.back() != '\n') abort();
            if (text.find('\n') != text.size() - 1) abort();
            // Its keyword's colon stands after the previous value.
            const size_t colon = input.find(":" + text, cursor);
            if (colon == std::string::npos) abort();
            cursor = colon + 1 + text.size();
            break;
        }
        }
    }
    // Echo: newlines from outside blocks and the tail of an unfinished value,
    // so never more than the input and nothing it did not hold.
    if (record.echo.size() > input.size()) abort();
    for (unsigned char c : record.echo)
        if (c == 0x0D || c == 0x1A) abort();
    if (!record.echo.empty() && record.echo.back() != '\n' && block == Outside) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static TestPlatform &platform = TestPlatform::install();
    const FeedFuzzInput input = feed_fuzz_input(data, size);
    const std::string rules = rule_input(reinterpret_cast<const uint8_t *>(input.body.data()), input.body.size());

    const FeedRecord record = feed_record_scan(feed_scan, input.body);
    check(record, rules);

    // Across the edges of reads and buffer: the same scan.
    const FeedRecord padded = feed_record_scan(feed_scan, input.padded);
    if (!(padded.events == record.events) || padded.echo != record.echo) abort();

    platform.fail_call(Call::AllocateBuffer, 2);
    const FeedRecord second = feed_record_scan(feed_scan, input.padded);
    if (!(second.events == record.events) || second.echo != record.echo) abort();

    platform.fail_call(Call::AllocateBuffer, 1);
    const FeedRecord none = feed_record_scan(feed_scan, input.body);
    if (!none.events.empty() || !none.echo.empty()) abort();
    return 0;
}
