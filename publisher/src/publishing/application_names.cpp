#include "publishing/application_names.h"

#include <map>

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

std::vector<UnreachedApplication> unreached_applications(const std::vector<Application> &applications) {
    std::map<std::string, const Application *> first;  // by the bytes sent
    std::vector<UnreachedApplication> unreached;
    for (const Application &application : applications) {
        const Refusable<std::string> sent = sent_name(application);
        if (!sent) continue;
        const auto [found, added] = first.emplace(*sent, &application);
        if (!added) unreached.push_back({application, *found->second});
    }
    return unreached;
}

std::string unreached_warning(const UnreachedApplication &application) {
    const Application &unreached = application.unreached, &reached = application.reached;
    return "application \"" + unreached.name + "\" (" + unreached.code_page + ") is never served: its name is sent " +
           "as the same bytes as \"" + reached.name + "\" (" + reached.code_page +
           "), whose feed its hosts get and under whose name their reports are counted";
}
