#include "publishing/feed_content.h"

#include "publishing/application_options.h"
#include "publishing/code_page.h"

Refusable<FeedContent> served_feed(const Application &application, const StoredOptions &options,
                                   const std::vector<FeedEntry> &entries) {
    FeedContent content;
    const std::string &code_page = application.code_page;
    content.has_options = !options.empty();
    if (content.has_options) {
        const StoredOptions served = served_options(options);
        for (size_t i = 0; i < kApplicationOptionCount; i++) {
            const char *key = kApplicationOptions[i].key;
            const Refusable<std::string> bytes = code_page_bytes(served.at(key), code_page);
            if (!bytes) return refusal_of(key, bytes.refusal());
            content.options.emplace_back(key, *bytes);
        }
    }
    for (const FeedEntry &entry : entries) {
        const HintTexts &hint = entry.hint;
        FeedHint written;
        const std::string name = "hint \"" + hint.id + "\" ";
        const struct {
            const char *field;
            const std::string &text;
            std::string FeedHint::*bytes;
        } texts[] = {{"id", hint.id, &FeedHint::id},
                     {"line1", hint.line1, &FeedHint::line1},
                     {"line2", hint.line2, &FeedHint::line2},
                     {"url", hint.url, &FeedHint::url}};
        for (const auto &text : texts) {
            const Refusable<std::string> bytes = code_page_bytes(text.text, code_page);
            if (!bytes) return refusal_of(name + text.field, bytes.refusal());
            written.*text.bytes = *bytes;
        }
        written.start = hint.start;
        written.end = hint.end;
        if (entry.ended_copy) content.ended_copies.push_back(content.hints.size());
        content.hints.push_back(std::move(written));
    }
    return content;
}
