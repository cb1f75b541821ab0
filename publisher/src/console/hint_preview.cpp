#include "console/hint_preview.h"

#include "changes/feed_draft.h"
#include "core/web_address.h"
#include "feed/feed_values.h"
#include "publishing/code_page.h"
#include "publishing/feed_publication.h"
#include "publishing/host_holdings.h"
#include "publishing/text_rules.h"

namespace {

template <class T>
void note_refusal(std::vector<Refusal> &refusals, const Refusable<T> &judged) {
    if (!judged) refusals.push_back(judged.refusal());
}

}  // namespace

std::optional<std::string> click_address(const std::string &url, const std::string &code_page) {
    const Refusable<std::string> url_bytes = code_page_bytes(url, code_page);
    if (!url_bytes) return std::nullopt;
    std::string address(url_bytes->size() + 16, '\0');
    if (!web_address_for_shell(url_bytes->c_str(), address.data(), address.size())) return std::nullopt;
    const Refusable<std::string> shown = utf8_text(address.c_str(), code_page);
    if (!shown) return std::nullopt;
    return *shown;
}

HintPreview preview_hint(Database &database, const Application &application, const StoredHint &candidate,
                         int64_t now) {
    HintPreview preview;
    note_refusal(preview.refusals, judge_hint_id(application.name, candidate.id, application.code_page));
    note_refusal(preview.refusals, judge_line1(candidate.line1));
    for (const auto &[field, text] :
         {std::pair<const char *, const std::string &>{"line1", candidate.line1}, {"line2", candidate.line2},
          {"url", candidate.url}})
        note_refusal(preview.refusals, feed_value_bytes(field, text, application.code_page));
    StoredHint written = candidate;
    for (const auto &[field, text, variant, out] :
         {std::tuple<const char *, const std::string &, DateVariant, std::string *>{"start", candidate.start,
                                                                                    DateVariant::Start,
                                                                                    &written.start},
          {"end", candidate.end, DateVariant::End, &written.end}}) {
        const Refusable<std::string> canonical = canonical_date(field, text, variant);
        if (canonical) *out = *canonical;
        note_refusal(preview.refusals, canonical);
        if (std::optional<std::string> warning = unreal_date_warning(field, text, variant))
            preview.date_warnings.push_back(std::move(*warning));
    }

    preview.opens = click_address(candidate.url, application.code_page);
    if (!preview.refusals.empty()) return preview;

    FeedSnapshot served = served_snapshot(database, application.name);
    bool replaced = false;
    for (StoredHint &hint : served.hints)
        if (hint.id == written.id) {
            written.ended = hint.ended;
            hint = written;
            replaced = true;
        }
    if (!replaced) served.hints.push_back(written);
    if (const Refusable<> ends = holdings_of(database, application.name, now).judge_ends(served); !ends) {
        preview.feed_refusal = ends.refusal();
        return preview;
    }
    Publication publication = build_publication(application, holdings_with(database, application.name, served, now));
    preview.feed_refusal = std::move(publication.refusal);
    preview.warnings = std::move(publication.warnings);
    return preview;
}
