// The web console: pages for people, on a listener of its own. Every page
// but the login needs a session; every form carries the session's token.
#ifndef VELMORA_PUBLISHER_CONSOLE_CONSOLE_H
#define VELMORA_PUBLISHER_CONSOLE_CONSOLE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "console/form_fields.h"
#include "database/database.h"
#include "http/http_server.h"
#include "http/rate_limit.h"

struct ConsoleSettings {
    bool behind_tls = false;          // cookies are Secure
    int64_t idle_seconds = 30 * 60;   // a session unused this long is ended
    double failed_logins_burst = 5;   // per name and per address ...
    double failed_logins_rate = 1.0 / 60;  // ... and one more a minute
};

class Console {
public:
    // database is the console's own connection.
    Console(std::unique_ptr<Database> database, const ConsoleSettings &settings);

    HttpReply answer(const HttpRequest &request);

private:
    struct Signed;  // a request of a signed-in user

    HttpAnswer route(const HttpRequest &request, int64_t now);
    HttpAnswer login_page(const HttpRequest &request, const std::string &problem, int status);
    HttpAnswer log_in(const HttpRequest &request, int64_t now);
    HttpAnswer signed_in(const Signed &who, const HttpRequest &request, int64_t now);
    // The forms that change an application's draft, publish or restore it
    // (console_drafts.cpp); nothing when path is none of them.
    std::optional<HttpAnswer> draft_change(const Signed &who, const std::string &path, const HttpRequest &request,
                                           const FormFields &form, int64_t now);

    std::unique_ptr<Database> database_;
    std::mutex database_mutex_;  // one request at a time on the connection
    ConsoleSettings settings_;
    RateLimit failed_by_name_, failed_by_address_;
};

// Whether address (IPv4, dotted) is in 127.0.0.0/8.
bool loopback_address(const std::string &address);

#endif  // VELMORA_PUBLISHER_CONSOLE_CONSOLE_H
