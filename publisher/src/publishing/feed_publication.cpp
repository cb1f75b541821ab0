#include "publishing/feed_publication.h"

#include <cstdio>

#include "publishing/code_page.h"
#include "publishing/feed_content.h"
#include "publishing/feed_round_trip.h"
#include "publishing/feed_writer.h"
#include "publishing/text_rules.h"

Publication build_publication(const Application &application, const StoredOptions &options,
                              const std::vector<StoredHint> &hints, int64_t now) {
    Publication publication;
    FeedContent content;
    std::string name;
    if (!served_feed(application, options, hints, now, content, publication.refusal) ||
        !to_code_page(application.name, application.code_page, name, publication.refusal))
        return publication;
    publication.text = write_feed(content);
    const RoundTrip back = read_back(name, content, publication.text);
    if (back.options_verdict != FeedVerdict::Applied) {
        publication.refusal =
            "the library would refuse this options block: " + options_verdict_reason(back.options_verdict);
        return publication;
    }
    if (!back.mismatch.empty()) {
        publication.refusal = "internal error: the written feed does not read back as stored: " + back.mismatch;
        return publication;
    }
    if (!publication.text.empty()) {
        FILE *feed = fmemopen(publication.text.data(), publication.text.size(), "rb");
        if (!feed) {
            publication.refusal = "internal error: the feed cannot be checked";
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
