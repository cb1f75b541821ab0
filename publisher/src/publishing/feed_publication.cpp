#include "publishing/feed_publication.h"

#include <cstdio>

#include "publishing/code_page.h"
#include "publishing/feed_content.h"
#include "publishing/feed_round_trip.h"
#include "publishing/feed_writer.h"
#include "publishing/text_rules.h"

namespace {

// The feed's body, refused unless the library reads it back as stored.
Refusable<std::string> feed_text(const Application &application, const StoredOptions &options,
                                 const std::vector<StoredHint> &hints, int64_t now) {
    const Refusable<FeedContent> content = served_feed(application, options, hints, now);
    if (!content) return content.refusal();
    const Refusable<std::string> name = code_page_bytes(application.name, application.code_page);
    if (!name) return name.refusal();
    std::string text = write_feed(*content);
    const RoundTrip back = read_back(*name, *content, text);
    if (back.options_verdict != FeedVerdict::Applied)
        return Refusal{"the library would refuse this options block: " + options_verdict_reason(back.options_verdict)};
    if (!back.mismatch.empty())
        return Refusal{"internal error: the written feed does not read back as stored: " + back.mismatch};
    return text;
}

}  // namespace

Publication build_publication(const Application &application, const StoredOptions &options,
                              const std::vector<StoredHint> &hints, int64_t now) {
    Publication publication;
    const Refusable<std::string> text = feed_text(application, options, hints, now);
    if (!text) {
        publication.refusal = text.refusal();
        return publication;
    }
    publication.text = *text;
    if (!publication.text.empty()) {
        FILE *feed = fmemopen(publication.text.data(), publication.text.size(), "rb");
        if (!feed) {
            publication.refusal = Refusal{"internal error: the feed cannot be checked"};
            return publication;
        }
        publication.warnings = check_feed(feed).warnings;
        fclose(feed);
    }
    return publication;
}

void print_warnings(const std::vector<FeedCheckLine> &warnings, FILE *out) {
    for (const FeedCheckLine &warning : warnings)
        fprintf(out, "warning: line %zu: %s\n", warning.line, warning.text.c_str());
}
