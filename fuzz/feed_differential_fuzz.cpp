// The hand-written scanner against the flex reading of the same rules: the
// same actions with the same values, and the same echo byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "feed_reference.h"
#include "feed_scan_support.h"

namespace {

void describe(const char *what, const FeedRecord &record) {
    fprintf(stderr, "%s: %zu actions, %zu echo bytes\n", what, record.events.size(), record.echo.size());
    for (const FeedEvent &event : record.events) {
        static const char *const kKinds[] = {"clear_options", "apply_options", "clear_hint", "commit_hint", "value"};
        fprintf(stderr, "  %s", kKinds[event.kind]);
        if (event.kind == FeedEvent::Value)
            fprintf(stderr, " %d %s (%zu bytes)", static_cast<int>(event.keyword), feed_keyword_name(event.keyword),
                    event.text.size());
        fputc('\n', stderr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const FeedFuzzInput input = feed_fuzz_input(data, size);
    const FeedRecord reference = feed_record_scan(feed_reference_scan, input.body);
    // The scanner on the bytes alone, and behind a run of plain text that
    // moves them across the edges of its reads and buffer.
    for (const std::string *bytes : {&input.body, &input.padded}) {
        const FeedRecord scanner = feed_record_scan(feed_scan, *bytes);
        if (scanner.events != reference.events || scanner.echo != reference.echo) {
            fprintf(stderr, "behind %zu bytes of plain text\n", bytes->size() - input.body.size());
            describe("scanner", scanner);
            describe("flex reading", reference);
            abort();
        }
    }
    return 0;
}
