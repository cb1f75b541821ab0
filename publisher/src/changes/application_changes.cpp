#include "changes/application_changes.h"

#include <map>

#include "changes/audit_change.h"
#include "changes/change_judgement.h"
#include "changes/feed_draft.h"
#include "publishing/application_names.h"
#include "publishing/application_options.h"
#include "publishing/code_page.h"
#include "publishing/host_holdings.h"
#include "publishing/text_rules.h"

namespace {

// An option as the audit list shows it: an unset one as the default it is
// served with.
std::string shown_option(const StoredOptions &options, const std::string &key) {
    const auto stored = options.find(key);
    if (stored != options.end()) return stored->second;
    const std::string served = application_option(key)->default_value;
    return served.empty() ? "(default)" : served + " (default)";
}

}  // namespace

Refusable<> add_application(Database &database, const std::string &who, int64_t now, const std::string &name,
                            const std::string &code_page) {
    if (const Refusable<> judged = judge_code_page(code_page); !judged) return judged.refusal();
    if (const Refusable<> judged = judge_application_name(name, code_page); !judged) return judged.refusal();
    if (database.application(name)) return Refusal{"application \"" + name + "\" exists already"};
    // Read under the transaction's write lock: no other add comes between.
    const Refusable<std::string> sent = sent_name({name, code_page});
    if (!sent) return sent.refusal();
    if (const std::optional<Application> alike = application_sent_as(database.applications(), *sent))
        return Refusal{"the application's name is sent as the same bytes in code page " + code_page + " as \"" +
                       alike->name + "\" in " + alike->code_page +
                       ": the library sends only the bytes, so one of the two would never be served"};
    database.add_application({name, code_page, 0, now});
    audit_change(database, who, now, "app add", name, "", audit_text({{"name", name}, {"codepage", code_page}}));
    return Done{};
}

Refusable<size_t> remove_application(Database &database, const Application &application, const std::string &who,
                                     int64_t now) {
    // Its feed goes with it: hosts would keep for good what they hold.
    if (const Refusable<> removable = holdings_of(database, application.name, now).judge_application_removal(
            application.name);
        !removable)
        return removable.refusal();
    const size_t hints = database.hints(application.name).size();
    const size_t options = database.options(application.name).size();
    database.remove_application(application.name);
    audit_change(database, who, now, "app remove", application.name,
                 audit_text({{"name", application.name},
                             {"codepage", application.code_page},
                             {"options", std::to_string(options)},
                             {"hints", std::to_string(hints)}}),
                 "");
    return hints;
}

Refusable<OptionsSet> set_options(Database &database, const Application &application, const std::string &who,
                                  int64_t now, const OptionChanges &given, bool draft, bool force) {
    FeedSnapshot state = draft ? open_draft(database, application) : served_snapshot(database, application.name);
    std::map<std::string, std::optional<std::string>> changed;
    for (const auto &[key, text] : given) {
        const ApplicationOption *option = application_option(key);
        if (!option) return Refusal{"no option \"" + key + "\""};
        if (!text) {
            changed[option->key] = std::nullopt;
            continue;
        }
        const Refusable<std::string> stored = stored_option_value(*option, *text);
        if (!stored) return stored.refusal();
        if (const Refusable<std::string> bytes = feed_value_bytes(option->key, *stored, application.code_page); !bytes)
            return bytes.refusal();
        changed[option->key] = *stored;
    }
    // Only the keys given.
    StoredOptions &options = state.options;
    AuditFields before, after;
    for (const auto &[key, value] : changed) {
        before.push_back({key, shown_option(options, key)});
        if (value)
            options[key] = *value;
        else
            options.erase(key);
        after.push_back({key, shown_option(options, key)});
    }
    // No options at all is no options block, which the library does without.
    if (!options.empty() && served_options(options).at("url").empty())
        return Refusal{"url must be set: the library refuses an options block without one"};
    if (draft) {
        save_draft(database, application, state, who, now);
        audit_change(database, who, now, "options set (draft)", application.name, audit_text(before),
                     audit_text(after));
        return OptionsSet{options, {}};
    }
    const Refusable<std::vector<FeedCheckLine>> judged = judge_change(database, application, state, now, force);
    if (!judged) return judged.refusal();
    for (const auto &[key, value] : changed) {
        if (value)
            database.set_option(application.name, key, *value);
        else
            database.remove_option(application.name, key);
    }
    record_served_change(database, application.name, who, now);
    audit_change(database, who, now, audited_what("options set", force, judged->size()), application.name,
                 audit_text(before), audit_text(after));
    return OptionsSet{options, *judged};
}
