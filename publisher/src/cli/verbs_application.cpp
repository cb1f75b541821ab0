// app add, app list, app remove.
#include "changes/application_changes.h"
#include "cli/command_line.h"
#include "cli/system_user.h"
#include "publishing/code_page.h"

namespace {

int add_application_verb(VerbContext &c) {
    const std::string &name = c.arguments.words[0];
    const std::string *given = c.arguments.value("codepage");
    const std::string code_page = given ? *given : kDefaultCodePage;
    Transaction transaction(c.database);
    const Changed<> added = add_application(c.database, system_user_name(), c.now, name, code_page);
    if (!added) return refused(c, added.refusal());
    transaction.commit();
    fprintf(c.out, "added application \"%s\", feed in code page %s\n", name.c_str(), code_page.c_str());
    return kExitDone;
}

int list_applications(VerbContext &c) {
    for (const Application &application : c.database.applications())
        fprintf(c.out, "%s\t%s\t%zu hints\n", application.name.c_str(), application.code_page.c_str(),
                c.database.hints(application.name).size());
    return kExitDone;
}

int remove_application_verb(VerbContext &c) {
    Transaction transaction(c.database);
    const std::optional<Application> application = named_application(c);
    if (!application) return kExitRefused;
    const Changed<size_t> removed = remove_application(c.database, *application, system_user_name(), c.now);
    if (!removed) return refused(c, removed.refusal());
    transaction.commit();
    fprintf(c.out, "removed application \"%s\" with its options and %zu hints; its feed is no longer kept\n",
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
