#include "console/hint_preview.h"

#include "core/web_address.h"
#include "feed/feed_values.h"
#include "publishing/code_page.h"
#include "publishing/feed_publication.h"
#include "publishing/text_rules.h"

std::optional<std::string> click_address(const std::string &url, const std::string &code_page) {
    std::string url_bytes, error;
    if (!to_code_page(url, code_page, url_bytes, error)) return std::nullopt;
    std::string address(url_bytes.size() + 16, '\0');
    std::string shown;
    if (!web_address_for_shell(url_bytes.c_str(), address.data(), address.size()) ||
        !from_code_page(address.c_str(), code_page, shown, error))
        return std::nullopt;
    return shown;
}

HintPreview preview_hint(const Application &application, const StoredOptions &options,
                         std::vector<StoredHint> hints, const StoredHint &candidate, int64_t now) {
    HintPreview preview;
    std::string bytes, canonical;
    if (std::string reason = hint_id_refusal(application.name, candidate.id, application.code_page);
        !reason.empty())
        preview.refusals.push_back(reason);
    if (std::string reason = line1_refusal(candidate.line1); !reason.empty()) preview.refusals.push_back(reason);
    for (const auto &[field, text] :
         {std::pair<const char *, const std::string &>{"line1", candidate.line1}, {"line2", candidate.line2},
          {"url", candidate.url}})
        if (std::string reason = value_refusal(field, text, application.code_page, bytes); !reason.empty())
            preview.refusals.push_back(reason);
    StoredHint written = candidate;
    for (const auto &[field, text, variant, out] :
         {std::tuple<const char *, const std::string &, DateVariant, std::string *>{"start", candidate.start,
                                                                                    DateVariant::Start,
                                                                                    &written.start},
          {"end", candidate.end, DateVariant::End, &written.end}})
        if (std::string reason = date_refusal(field, text, variant, *out); !reason.empty())
            preview.refusals.push_back(reason);

    preview.opens = click_address(candidate.url, application.code_page);
    if (!preview.refusals.empty()) return preview;

    bool replaced = false;
    for (StoredHint &hint : hints)
        if (hint.id == written.id) {
            written.ended_at = hint.ended_at;
            hint = written;
            replaced = true;
        }
    if (!replaced) hints.push_back(written);
    Publication publication = build_publication(application, options, hints, now);
    preview.feed_refusal = std::move(publication.refusal);
    preview.warnings = std::move(publication.warnings);
    return preview;
}
