#include "http/report_request.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "publishing/code_page.h"
#include "publishing/refused_feeds.h"

namespace {

// What the library sends and nothing else: anything more is not a report
// of it, and would be a way to store what no host said.
constexpr std::string_view kReportFields[] = {"id", "app", "action"};

// A download names no hint: the library reports it with this id.
constexpr char kDownloadId[] = "0";

bool only_report_fields(const RequestTarget &target) {
    return std::all_of(target.fields.begin(), target.fields.end(), [](const QueryField &field) {
        return std::find(std::begin(kReportFields), std::end(kReportFields), field.name) != std::end(kReportFields);
    });
}

// Below 0x20 in the code page, which has ASCII in its lower half: no hint
// the feed carries has one, and a terminal or a spreadsheet would obey it.
bool holds_control_byte(const std::string &bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](unsigned char c) { return c < 0x20; });
}

}  // namespace

bool read_report(const RequestTarget &target, const ApplicationOfBytes &application_of, int64_t now, Event &event) {
    if (!only_report_fields(target)) return false;
    const std::string *id = target.only("id");
    const std::string *name = target.only("app");
    const std::string *action = target.only("action");
    if (!id || !name || !action || id->empty() || holds_control_byte(*id)) return false;
    const bool download = *action == "primary" || *action == "backup";
    const bool refused_feed = *action == kUnverifiedAction;
    if (*action != "hint" && !download && !refused_feed) return false;
    if (download && *id != kDownloadId) return false;
    if (refused_feed && !refused_feed_reason(*id)) return false;
    const std::optional<Application> application = application_of(*name);
    if (!application) return false;
    const Refusable<std::string> hint_id = utf8_text(*id, application->code_page);
    if (!hint_id) return false;
    event = {now, application->name, *hint_id, *action};
    return true;
}
