// The console's routes: one row for each page and form, the one place
// that says which need a signed-in user. The checks themselves are made
// once, by Console::dispatch, for every row: a page for signed-in users
// needs a live session, and every POST needs its form's token (the
// session's, or the sign-in page's for the sign-in form).
#ifndef VELMORA_PUBLISHER_CONSOLE_ROUTES_H
#define VELMORA_PUBLISHER_CONSOLE_ROUTES_H

#include <string_view>

#include "console/console.h"

enum class ConsoleAccess {
    Anyone,    // the files every page loads, and signing in
    SignedIn,  // everything else
};

struct ConsoleRoute {
    std::string_view method;  // "GET" or "POST"
    std::string_view path;    // exact: what a page is about is in its query
    ConsoleAccess access;
    HttpAnswer (Console::*handler)(const ConsoleCall &call);
};

#endif  // VELMORA_PUBLISHER_CONSOLE_ROUTES_H
