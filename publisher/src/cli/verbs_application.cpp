// app add, app list, app remove.
#include "changes/application_changes.h"
#include "cli/command_line.h"
#include "cli/system_user.h"
#include "publishing/application_names.h"
#include "publishing/code_page.h"

namespace {

int add_application_verb(VerbContext &verb) {
    const std::string &name = verb.arguments.words[0];
    const std::string *given = verb.arguments.value("codepage");
    const std::string code_page = given ? *given : kDefaultCodePage;
    Transaction transaction(verb.database);
    const Refusable<> added = add_application(verb.database, system_user_name(), verb.now, name, code_page);
    if (!added) return refused(verb, added.refusal());
    transaction.commit();
    fprintf(verb.out, "added application \"%s\", feed in code page %s\n", name.c_str(), code_page.c_str());
    return kExitDone;
}

// Applications whose names are sent alike are listed all the same, with a
// warning for each one that is never served.
int list_applications(VerbContext &verb) {
    const std::vector<Application> applications = verb.database.applications();
    for (const Application &application : applications)
        fprintf(verb.out, "%s\t%s\t%zu hints\n", application.name.c_str(), application.code_page.c_str(),
                verb.database.hints(application.name).size());
    for (const UnreachedApplication &unreached : unreached_applications(applications))
        fprintf(verb.err, "warning: %s\n", unreached_warning(unreached).c_str());
    return kExitDone;
}

int remove_application_verb(VerbContext &verb) {
    Transaction transaction(verb.database);
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    const Refusable<size_t> removed = remove_application(verb.database, *application, system_user_name(), verb.now);
    if (!removed) return refused(verb, removed.refusal());
    transaction.commit();
    fprintf(verb.out, "removed application \"%s\" with its options and %zu hints; its feed is no longer kept\n",
            application->name.c_str(), *removed);
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &application_verbs() {
    static const std::vector<Verb> verbs = {
        {"app", "add", "NAME [--codepage CP]", {"codepage"}, {}, 1, 1, add_application_verb},
        {"app", "list", "", {}, {}, 0, 0, list_applications},
        {"app", "remove", "NAME", {}, {}, 1, 1, remove_application_verb},
    };
    return verbs;
}
