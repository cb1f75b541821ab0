#include "publishing/application_names.h"

#include "publishing/code_page.h"

Refusable<std::string> sent_name(const Application &application) {
    return code_page_bytes(application.name, application.code_page);
}

std::optional<Application> application_sent_as(const std::vector<Application> &applications,
                                                const std::string &name_bytes) {
    for (const Application &application : applications) {
        const Refusable<std::string> sent = sent_name(application);
        if (sent && *sent == name_bytes) return application;
    }
    return std::nullopt;
}
