#include "changes/feed_draft.h"

#include <map>

#include "changes/audit_change.h"
#include "feed/feed_values.h"
#include "publishing/feed_publication.h"
#include "publishing/text_rules.h"

namespace {

const StoredHint *find_hint(const std::vector<StoredHint> &hints, const std::string &id) {
    for (const StoredHint &hint : hints)
        if (hint.id == id) return &hint;
    return nullptr;
}

// The hint as publishing writes it, its dates in the feed's own form; refused
// when the library would misread it.
Refusable<StoredHint> published_hint(const Application &application, const StoredHint &hint) {
    const std::string name = "hint \"" + hint.id + "\"";
    if (const Refusable<> judged = judge_draft_hint(application, hint); !judged)
        return refusal_of(name, judged.refusal());
    const Refusable<std::string> start = canonical_date("start", hint.start, DateVariant::Start);
    if (!start) return refusal_of(name, start.refusal());
    const Refusable<std::string> end = canonical_date("end", hint.end, DateVariant::End);
    if (!end) return refusal_of(name, end.refusal());
    StoredHint published = hint;
    published.start = *start;
    published.end = *end;
    return published;
}

std::string summary(const FeedSnapshot &snapshot) {
    std::string ids;
    for (const StoredHint &hint : snapshot.hints) ids += (ids.empty() ? "" : " ") + hint.id;
    return audit_text({{"options", std::to_string(snapshot.options.size())}, {"hints", ids}});
}

}  // namespace

Refusable<> judge_draft_hint(const Application &application, const StoredHint &hint) {
    if (const Refusable<> judged = judge_hint_id(application.name, hint.id, application.code_page); !judged)
        return judged.refusal();
    if (const Refusable<> judged = judge_line1(hint.line1); !judged) return judged.refusal();
    for (const auto &[field, text] : {std::pair<const char *, const std::string &>{"line1", hint.line1},
                                      {"line2", hint.line2},
                                      {"url", hint.url},
                                      {"start", hint.start},
                                      {"end", hint.end}})
        if (const Refusable<std::string> bytes = feed_value_bytes(field, text, application.code_page); !bytes)
            return bytes.refusal();
    return Done{};
}

FeedSnapshot served_snapshot(Database &database, const std::string &application) {
    return {database.options(application), database.hints(application)};
}

int64_t record_served_change(Database &database, const std::string &application, const std::string &who,
                             int64_t now) {
    database.note_change(application, now);
    return database.add_feed_version(application, {0, now, who, snapshot_text(served_snapshot(database, application))});
}

FeedSnapshot open_draft(Database &database, const Application &application, bool *existed) {
    const std::optional<StoredDraft> draft = database.draft(application.name);
    if (existed) *existed = draft.has_value();
    if (!draft) return served_snapshot(database, application.name);
    std::optional<FeedSnapshot> snapshot = read_snapshot(draft->content);
    if (!snapshot) throw DatabaseError("the draft of \"" + application.name + "\" cannot be read");
    return *snapshot;
}

void save_draft(Database &database, const Application &application, const FeedSnapshot &snapshot,
                const std::string &who, int64_t now) {
    const std::optional<StoredDraft> kept = database.draft(application.name);
    const int64_t base = kept ? kept->based_on_revision : application.revision;
    database.put_draft(application.name, {base, now, who, snapshot_text(snapshot)});
}

DraftVerdict judge_draft(Database &database, const Application &application, int64_t now) {
    DraftVerdict verdict;
    const std::optional<StoredDraft> draft = database.draft(application.name);
    if (!draft) {
        verdict.refusal = Refusal{"\"" + application.name + "\" has no draft to publish"};
        return verdict;
    }
    std::optional<FeedSnapshot> wanted = read_snapshot(draft->content);
    if (!wanted) throw DatabaseError("the draft of \"" + application.name + "\" cannot be read");
    std::optional<Refusal> misread;
    for (StoredHint &hint : wanted->hints) {
        const Refusable<StoredHint> published = published_hint(application, hint);
        if (!published) {
            if (!misread) misread = refusal_of("the library would misread this draft", published.refusal());
            continue;
        }
        hint = *published;
    }

    // In the order publishing leaves the rows in: the served hints where
    // they are, then the new ones. A hint left out of the draft stays on
    // hosts that hold it: it is served as ended until none may, as hint end
    // does.
    verdict.served = served_snapshot(database, application.name);
    std::vector<ServedVersion> versions = served_versions(database, application.name);
    const HostHoldings before(versions, now);
    verdict.result.options = wanted->options;
    for (const StoredHint &hint : verdict.served.hints) {
        if (const StoredHint *kept = find_hint(wanted->hints, hint.id)) {
            verdict.result.hints.push_back(*kept);
            continue;
        }
        if (!before.holds_until(hint.id)) continue;
        StoredHint ended = hint;
        if (!ended.ended) verdict.ended.push_back(hint.id);
        ended.ended = true;
        verdict.result.hints.push_back(ended);
    }
    for (const StoredHint &hint : wanted->hints)
        if (!find_hint(verdict.served.hints, hint.id)) verdict.result.hints.push_back(hint);
    versions.push_back({now, verdict.result});
    verdict.holdings = HostHoldings(versions, now);

    if (draft->based_on_revision != application.revision) {
        verdict.refusal = Refusal{"the served feed of \"" + application.name +
                                  "\" changed after this draft was begun: compare them with diff, then discard the "
                                  "draft (draft discard) or restore it into a new one"};
        return verdict;
    }
    if (misread) {
        verdict.refusal = misread;
        return verdict;
    }
    if (const Refusable<> ends = before.judge_ends(verdict.result); !ends) {
        verdict.refusal = ends.refusal();
        return verdict;
    }
    const Publication publication = build_publication(application, verdict.holdings);
    verdict.warnings = publication.warnings;
    verdict.ended_copy_warnings = publication.ended_copy_warnings;
    verdict.refusal = publication.refusal;
    return verdict;
}

Refusable<Published> publish_draft(Database &database, const Application &application, const std::string &who,
                                   int64_t now, bool force) {
    const DraftVerdict verdict = judge_draft(database, application, now);
    if (verdict.refusal) return *verdict.refusal;
    if (!verdict.warnings.empty() && !force)
        return Refusal{"the feed check warns of the draft's feed (--force publishes it anyway)", verdict.warnings};

    const FeedSnapshot &served = verdict.served;
    const FeedSnapshot &result = verdict.result;
    for (const auto &[key, value] : served.options)
        if (!result.options.count(key)) database.remove_option(application.name, key);
    for (const auto &[key, value] : result.options)
        if (!served.options.count(key) || served.options.at(key) != value)
            database.set_option(application.name, key, value);
    for (const StoredHint &hint : served.hints)
        if (!find_hint(result.hints, hint.id)) database.remove_hint(application.name, hint.id);
    for (const StoredHint &hint : result.hints) {
        if (!find_hint(served.hints, hint.id))
            database.add_hint(application.name, hint);
        else
            database.update_hint(application.name, hint);
    }
    const int64_t version = record_served_change(database, application.name, who, now);
    audit_change(database, who, now, audited_what("publish", force, verdict.warnings.size()), application.name,
                 summary(served), audit_text({{"version", std::to_string(version)}}) + "\n" + summary(result));
    database.remove_draft(application.name);
    return Published{version, verdict.ended, verdict.warnings};
}

std::vector<std::string> draft_differences(const FeedSnapshot &served, const FeedSnapshot &draft) {
    std::vector<std::string> lines;
    std::map<std::string, std::pair<std::string, std::string>> options;  // key: served, draft
    for (const auto &[key, value] : served.options) options[key].first = value;
    for (const auto &[key, value] : draft.options) options[key].second = value;
    for (const auto &[key, values] : options) {
        const bool before = served.options.count(key), after = draft.options.count(key);
        if (before && after && values.first == values.second) continue;
        lines.push_back("option " + key + ": " + (before ? "\"" + values.first + "\"" : "(default)") + " -> " +
                        (after ? "\"" + values.second + "\"" : "(default)"));
    }
    for (const StoredHint &hint : served.hints) {
        const StoredHint *changed = find_hint(draft.hints, hint.id);
        if (!changed) {
            lines.push_back("hint " + hint.id + ": left out; served as ended while hosts may hold it");
            continue;
        }
        const struct {
            const char *name;
            std::string HintTexts::*field;
        } fields[] = {{"line1", &HintTexts::line1}, {"line2", &HintTexts::line2}, {"url", &HintTexts::url},
                      {"start", &HintTexts::start}, {"end", &HintTexts::end}};
        for (const auto &field : fields)
            if (hint.*field.field != changed->*field.field)
                lines.push_back("hint " + hint.id + " " + field.name + ": \"" + hint.*field.field + "\" -> \"" +
                                changed->*field.field + "\"");
        if (!hint.ended && changed->ended) lines.push_back("hint " + hint.id + ": ended");
    }
    for (const StoredHint &hint : draft.hints)
        if (!find_hint(served.hints, hint.id))
            lines.push_back("hint " + hint.id + ": added (\"" + hint.line1 + "\", " + hint.url + ", " + hint.start +
                            " to " + hint.end + ")");
    return lines;
}
