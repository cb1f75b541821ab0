#include "publishing/feed_publication.h"

#include <algorithm>
#include <cstdio>

#include "publishing/code_page.h"
#include "publishing/feed_content.h"
#include "publishing/feed_signature.h"
#include "publishing/feed_round_trip.h"
#include "publishing/feed_writer.h"
#include "publishing/text_rules.h"

namespace {

struct WrittenFeed {
    std::string text;
    std::vector<std::pair<size_t, size_t>> ended_copy_lines;  // first and last line of each
};

// The feed's body, refused unless the library reads it back as stored.
Refusable<WrittenFeed> feed_text(const Application &application, const HostHoldings &holdings) {
    const Refusable<FeedContent> content = served_feed(application, holdings.options(), holdings.feed());
    if (!content) return content.refusal();
    const Refusable<std::string> name = code_page_bytes(application.name, application.code_page);
    if (!name) return name.refusal();
    std::vector<size_t> hint_lines;
    WrittenFeed written{write_feed(*content, &hint_lines), {}};
    const RoundTrip back = read_back(*name, *content, written.text);
    if (back.options_verdict != FeedVerdict::Applied)
        return Refusal{"the library would refuse this options block: " + options_verdict_reason(back.options_verdict)};
    if (!back.mismatch.empty())
        return Refusal{"internal error: the written feed does not read back as stored: " + back.mismatch};
    for (const size_t copy : content->ended_copies) {
        const size_t last = copy + 1 < hint_lines.size() ? hint_lines[copy + 1] - 1 : SIZE_MAX;
        written.ended_copy_lines.emplace_back(hint_lines[copy], last);
    }
    return written;
}

Publication unsigned_publication(const Application &application, const HostHoldings &holdings) {
    Publication publication;
    const Refusable<WrittenFeed> written = feed_text(application, holdings);
    if (!written) {
        publication.refusal = written.refusal();
        return publication;
    }
    publication.text = written->text;
    if (publication.text.empty()) return publication;
    FILE *feed = fmemopen(publication.text.data(), publication.text.size(), "rb");
    if (!feed) {
        publication.refusal = Refusal{"internal error: the feed cannot be checked"};
        return publication;
    }
    for (FeedCheckLine &warning : check_feed(feed).warnings) {
        const bool on_ended_copy = std::any_of(
            written->ended_copy_lines.begin(), written->ended_copy_lines.end(),
            [&warning](const auto &lines) { return warning.line >= lines.first && warning.line <= lines.second; });
        (on_ended_copy ? publication.ended_copy_warnings : publication.warnings).push_back(std::move(warning));
    }
    fclose(feed);
    return publication;
}

}  // namespace

Publication build_publication(const Application &application, const HostHoldings &holdings, const SigningKey *key) {
    Publication publication = unsigned_publication(application, holdings);
    if (!key || publication.refusal) return publication;
    Refusable<std::string> signed_text =
        signed_feed(*key, application, feed_signing_time(application, holdings), publication.text);
    if (!signed_text) {
        publication.refusal = signed_text.refusal();
        publication.text.clear();
    } else {
        publication.text = *signed_text;
        // The warnings name lines of the text as served, below its signature line.
        for (auto *warnings : {&publication.warnings, &publication.ended_copy_warnings})
            for (FeedCheckLine &warning : *warnings) warning.line++;
    }
    return publication;
}

Publication served_publication(Database &database, const Application &application, int64_t now,
                               const SigningKey *key) {
    return build_publication(application, holdings_of(database, application.name, now), key);
}

void print_warnings(const std::vector<FeedCheckLine> &warnings, FILE *out) {
    for (const FeedCheckLine &warning : warnings)
        fprintf(out, "warning: line %zu: %s\n", warning.line, warning.text.c_str());
}

void print_warnings(const Publication &publication, FILE *out) {
    print_warnings(publication.warnings, out);
    for (const FeedCheckLine &note : publication.ended_copy_warnings)
        fprintf(out, "note: line %zu: %s (of the ended copy that takes the hint off hosts)\n", note.line,
                note.text.c_str());
}
