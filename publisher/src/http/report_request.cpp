#include "http/report_request.h"

#include "publishing/code_page.h"

bool read_report(const RequestTarget &target, const ApplicationOfBytes &application_of, int64_t now, Event &event) {
    const std::string *id = target.only("id");
    const std::string *name = target.only("app");
    const std::string *action = target.only("action");
    if (!id || !name || !action || id->empty()) return false;
    if (*action != "hint" && *action != "primary" && *action != "backup") return false;
    const std::optional<Application> application = application_of(*name);
    if (!application) return false;
    const Refusable<std::string> hint_id = utf8_text(*id, application->code_page);
    if (!hint_id) return false;
    event = {now, application->name, *hint_id, *action};
    return true;
}
