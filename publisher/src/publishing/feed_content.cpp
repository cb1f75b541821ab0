#include "publishing/feed_content.h"

#include "publishing/code_page.h"
#include "publishing/feed_timing.h"
#include "publishing/application_options.h"

namespace {

bool converted(const std::string &what, const std::string &text, const std::string &code_page, std::string &bytes,
               std::string &error) {
    if (to_code_page(text, code_page, bytes, error)) return true;
    error = what + ": " + error;
    return false;
}

}  // namespace

bool served_feed(const Application &application, const StoredOptions &options, const std::vector<StoredHint> &hints,
                 int64_t now, FeedContent &content, std::string &error) {
    content = FeedContent();
    const std::string &code_page = application.code_page;
    content.has_options = !options.empty();
    if (content.has_options) {
        const StoredOptions served = served_options(options);
        for (size_t i = 0; i < kApplicationOptionCount; i++) {
            const char *key = kApplicationOptions[i].key;
            std::string bytes;
            if (!converted(key, served.at(key), code_page, bytes, error)) return false;
            content.options.emplace_back(key, bytes);
        }
    }
    const uint32_t gethints = served_gethints(options);
    for (const StoredHint &hint : hints) {
        if (!hint_served(hint, gethints, now)) continue;
        FeedHint written;
        const std::string name = "hint \"" + hint.id + "\" ";
        if (!converted(name + "id", hint.id, code_page, written.id, error) ||
            !converted(name + "line1", hint.line1, code_page, written.line1, error) ||
            !converted(name + "line2", hint.line2, code_page, written.line2, error) ||
            !converted(name + "url", hint.url, code_page, written.url, error))
            return false;
        written.start = hint.start;
        written.end = hint.ended_at ? feed_date_text(ended_hint_end_date(now)) : hint.end;
        content.hints.push_back(std::move(written));
    }
    return true;
}
