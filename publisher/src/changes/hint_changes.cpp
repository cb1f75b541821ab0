#include "changes/hint_changes.h"

#include "changes/audit_change.h"
#include "changes/change_judgement.h"
#include "changes/feed_draft.h"
#include "publishing/host_holdings.h"
#include "publishing/text_rules.h"

namespace {

// hint with the fields given, judged by the text rules. A draft takes any
// date text: publishing judges it. A date that is no real date is taken,
// and said in date_warnings.
Refusable<StoredHint> hint_with_fields(const HintFields &fields, const Application &application, bool draft,
                                       StoredHint hint, std::vector<std::string> &date_warnings) {
    const struct {
        const char *name;
        const std::optional<std::string> &given;
        std::string StoredHint::*field;
    } texts[] = {{"line1", fields.line1, &StoredHint::line1},
                 {"line2", fields.line2, &StoredHint::line2},
                 {"url", fields.url, &StoredHint::url}};
    for (const auto &text : texts) {
        if (!text.given) continue;
        if (const Refusable<std::string> bytes = feed_value_bytes(text.name, *text.given, application.code_page);
            !bytes)
            return bytes.refusal();
        hint.*text.field = *text.given;
    }
    if (const Refusable<> judged = judge_line1(hint.line1); !judged) return judged.refusal();
    const struct {
        const char *name;
        const std::optional<std::string> &given;
        DateVariant variant;
        std::string StoredHint::*field;
    } dates[] = {{"start", fields.start, DateVariant::Start, &StoredHint::start},
                 {"end", fields.end, DateVariant::End, &StoredHint::end}};
    for (const auto &date : dates) {
        if (!date.given) continue;
        const Refusable<std::string> taken = draft ? feed_value_bytes(date.name, *date.given, application.code_page)
                                                   : canonical_date(date.name, *date.given, date.variant);
        if (!taken) return taken.refusal();
        hint.*date.field = draft ? *date.given : *taken;
        if (std::optional<std::string> warning = unreal_date_warning(date.name, *date.given, date.variant))
            date_warnings.push_back(std::move(*warning));
    }
    return hint;
}

// What the feed check's warnings do to a change of the served feed: refuse
// it, or not when its maker forced it; never for hint end, whose only aim
// is to take a hint off hosts.
enum class Warnings { Refuse, Forced, NeverRefuse };

Warnings warnings_for(bool force) { return force ? Warnings::Forced : Warnings::Refuse; }

// The feed or the draft with the hint of id saved into it, audited as what.
Refusable<HintChanged> save_hint(Database &database, const Application &application, const std::string &who,
                                 int64_t now, FeedSnapshot &state, const StoredHint &hint, bool adding,
                                 const std::string &what, const std::string &before, bool draft, Warnings warnings) {
    if (draft) {
        save_draft(database, application, state, who, now);
        audit_change(database, who, now, what + " (draft)", application.name, before, hint_audit_text(hint));
        return HintChanged{hint, state.options, {}, {}};
    }
    const Refusable<std::vector<FeedCheckLine>> judged =
        judge_change(database, application, state, now, warnings != Warnings::Refuse);
    if (!judged) return judged.refusal();
    if (adding)
        database.add_hint(application.name, hint);
    else
        database.update_hint(application.name, hint);
    record_served_change(database, application.name, who, now);
    audit_change(database, who, now, audited_what(what, warnings == Warnings::Forced, judged->size()),
                 application.name, before, hint_audit_text(hint));
    return HintChanged{hint, state.options, *judged, {}};
}

FeedSnapshot state_of(Database &database, const Application &application, bool draft) {
    return draft ? open_draft(database, application) : served_snapshot(database, application.name);
}

Refusable<HintChanged> with_date_warnings(Refusable<HintChanged> changed, std::vector<std::string> &date_warnings) {
    if (!changed) return changed;
    HintChanged said = *changed;
    said.date_warnings = std::move(date_warnings);
    return said;
}

StoredHint *find(FeedSnapshot &state, const std::string &id) {
    for (StoredHint &hint : state.hints)
        if (hint.id == id) return &hint;
    return nullptr;
}

Refusal no_hint(const Application &application, const std::string &id) {
    return Refusal{"no hint \"" + id + "\" in \"" + application.name + "\""};
}

}  // namespace

Refusable<HintChanged> add_hint(Database &database, const Application &application, const std::string &who, int64_t now,
                                const std::string &id, const HintFields &fields, bool draft, bool force) {
    FeedSnapshot state = state_of(database, application, draft);
    if (find(state, id)) return Refusal{"hint \"" + id + "\" exists already (hint update changes it)"};
    if (const Refusable<> judged = judge_new_hint_id(application.name, id, application.code_page); !judged)
        return judged.refusal();
    StoredHint given;
    given.id = id;
    std::vector<std::string> date_warnings;
    const Refusable<StoredHint> hint = hint_with_fields(fields, application, draft, given, date_warnings);
    if (!hint) return hint.refusal();
    state.hints.push_back(*hint);
    return with_date_warnings(save_hint(database, application, who, now, state, *hint, true, "hint add", "", draft,
                                        warnings_for(force)),
                              date_warnings);
}

Refusable<HintChanged> update_hint(Database &database, const Application &application, const std::string &who,
                                   int64_t now, const std::string &id, const HintFields &fields, bool draft,
                                   bool force) {
    FeedSnapshot state = state_of(database, application, draft);
    StoredHint *hint = find(state, id);
    if (!hint) return no_hint(application, id);
    if (hint->ended) return Refusal{"hint \"" + id + "\" is ended: it is served only to take it off hosts"};
    const std::string before = hint_audit_text(*hint);
    std::vector<std::string> date_warnings;
    const Refusable<StoredHint> changed = hint_with_fields(fields, application, draft, *hint, date_warnings);
    if (!changed) return changed.refusal();
    *hint = *changed;
    return with_date_warnings(save_hint(database, application, who, now, state, *changed, false, "hint update",
                                        before, draft, warnings_for(force)),
                              date_warnings);
}

Refusable<HintChanged> end_hint(Database &database, const Application &application, const std::string &who, int64_t now,
                                const std::string &id, bool draft) {
    FeedSnapshot state = state_of(database, application, draft);
    StoredHint *hint = find(state, id);
    if (!hint) return no_hint(application, id);
    if (hint->ended) {
        const HostHoldings holdings = holdings_of(database, application.name, now);
        const HintHolding *held = holdings.find(id);
        if (!draft && held && held->taken_off_since)
            return Refusal{"hint \"" + id + "\" was ended at " + utc_time_text(*held->taken_off_since)};
        return Refusal{"hint \"" + id + "\" was ended already"};
    }
    const std::string before = hint_audit_text(*hint);
    hint->ended = true;
    const StoredHint ended = *hint;
    return save_hint(database, application, who, now, state, ended, false, "hint end", before, draft,
                     Warnings::NeverRefuse);
}

HostHoldings holdings_if_ended(Database &database, const Application &application, const std::string &id,
                               int64_t now) {
    FeedSnapshot state = served_snapshot(database, application.name);
    if (StoredHint *hint = find(state, id)) hint->ended = true;
    return holdings_with(database, application.name, state, now);
}

Refusable<> remove_hint(Database &database, const Application &application, const std::string &who, int64_t now,
                        const std::string &id, bool draft) {
    FeedSnapshot state = state_of(database, application, draft);
    const StoredHint *hint = find(state, id);
    if (!hint) return no_hint(application, id);
    const std::string before = hint_audit_text(*hint);
    if (draft) {
        std::erase_if(state.hints, [&id](const StoredHint &kept) { return kept.id == id; });
        save_draft(database, application, state, who, now);
        audit_change(database, who, now, "hint remove (draft)", application.name, before, "");
        return Done{};
    }
    if (const Refusable<> removable = holdings_of(database, application.name, now).judge_removal(id); !removable)
        return removable.refusal();
    database.remove_hint(application.name, id);
    record_served_change(database, application.name, who, now);
    audit_change(database, who, now, "hint remove", application.name, before, "");
    return Done{};
}
