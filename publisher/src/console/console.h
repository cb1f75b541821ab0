// The web console: pages for people, on a listener of its own. Its routes
// are one table (console_routes.h); every page but the sign-in needs a
// session, and every form carries its page's token.
#ifndef VELMORA_PUBLISHER_CONSOLE_CONSOLE_H
#define VELMORA_PUBLISHER_CONSOLE_CONSOLE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/sign_in_limits.h"
#include "database/database.h"
#include "http/http_server.h"

struct ConsoleSettings {
    bool behind_tls = false;          // cookies are Secure
    int64_t idle_seconds = 30 * 60;   // a session unused this long is ended
    std::string trusted_proxy;        // whose X-Forwarded-For names the client; empty for none
    SignInLimits sign_in;
};

struct ConsoleCall;
struct ConsoleRoute;

class Console {
public:
    // database is the console's own connection.
    Console(std::unique_ptr<Database> database, const ConsoleSettings &settings);

    // now: the clock the request is seen at (seconds since 1970, UTC).
    HttpReply answer(const HttpRequest &request, int64_t now);

    // Every page and form of the console.
    static const std::vector<ConsoleRoute> &routes();

private:
    // The route's checks, then its handler.
    HttpAnswer dispatch(const HttpRequest &request, int64_t now);
    std::optional<ConsoleSession> live_session(const HttpRequest &request, int64_t now);
    HttpAnswer form_refused(const ConsoleCall &call, int status);
    std::optional<Application> named_application(const ConsoleCall &call);

    // The handlers of the routes, each named for what it answers.
    HttpAnswer style_sheet(const ConsoleCall &call);  // console_files.cpp
    HttpAnswer script(const ConsoleCall &call);
    HttpAnswer no_icon(const ConsoleCall &call);
    HttpAnswer no_such_page(const ConsoleCall &call);
    HttpAnswer sign_in_page(const ConsoleCall &call);  // console_sign_in.cpp
    HttpAnswer sign_in(const ConsoleCall &call);
    HttpAnswer sign_out(const ConsoleCall &call);
    HttpAnswer applications(const ConsoleCall &call);  // console_applications.cpp
    HttpAnswer application_add(const ConsoleCall &call);
    HttpAnswer schedule(const ConsoleCall &call);
    HttpAnswer hint_preview(const ConsoleCall &call);
    HttpAnswer hint_end(const ConsoleCall &call);  // console_hint_end.cpp
    HttpAnswer draft_hint(const ConsoleCall &call);  // console_drafts.cpp
    HttpAnswer draft_remove(const ConsoleCall &call);
    HttpAnswer draft_options(const ConsoleCall &call);
    HttpAnswer draft_discard(const ConsoleCall &call);
    HttpAnswer draft_publish(const ConsoleCall &call);
    HttpAnswer draft_restore(const ConsoleCall &call);
    HttpAnswer statistics(const ConsoleCall &call);  // console_records.cpp
    HttpAnswer statistics_csv(const ConsoleCall &call);
    HttpAnswer audit_list(const ConsoleCall &call);

    // The sign-in page with problem said on it (none when empty).
    HttpAnswer login_page(const HttpRequest &request, const std::string &problem, int status);

    std::unique_ptr<Database> database_;
    std::mutex database_mutex_;  // one request at a time on the connection
    ConsoleSettings settings_;
};

// Whether address (IPv4, dotted) is in 127.0.0.0/8.
bool loopback_address(const std::string &address);

#endif  // VELMORA_PUBLISHER_CONSOLE_CONSOLE_H
