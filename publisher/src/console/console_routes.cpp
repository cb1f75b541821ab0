#include "console/console_routes.h"

const std::vector<ConsoleRoute> &Console::routes() {
    using enum ConsoleAccess;
    static const std::vector<ConsoleRoute> kRoutes = {
        {"GET", "/console.css", Anyone, &Console::style_sheet},
        {"GET", "/console.js", Anyone, &Console::script},
        // A browser asks for its icon unbidden: sent to the login page, it
        // would be given a new sign-in token behind the form's back.
        {"GET", "/favicon.ico", Anyone, &Console::no_icon},
        {"GET", "/login", Anyone, &Console::sign_in_page},
        {"POST", "/login", Anyone, &Console::sign_in},
        {"POST", "/logout", SignedIn, &Console::sign_out},
        {"GET", "/", SignedIn, &Console::applications},
        {"POST", "/apps", SignedIn, &Console::application_add},
        {"GET", "/app", SignedIn, &Console::schedule},
        {"POST", "/preview", SignedIn, &Console::hint_preview},
        {"POST", "/hint/end", SignedIn, &Console::hint_end},
        {"POST", "/draft/hint", SignedIn, &Console::draft_hint},
        {"POST", "/draft/remove", SignedIn, &Console::draft_remove},
        {"POST", "/draft/options", SignedIn, &Console::draft_options},
        {"POST", "/draft/discard", SignedIn, &Console::draft_discard},
        {"POST", "/publish", SignedIn, &Console::draft_publish},
        {"POST", "/restore", SignedIn, &Console::draft_restore},
        {"GET", "/stats", SignedIn, &Console::statistics},
        {"GET", "/stats.csv", SignedIn, &Console::statistics_csv},
        {"GET", "/audit", SignedIn, &Console::audit_list},
    };
    return kRoutes;
}
