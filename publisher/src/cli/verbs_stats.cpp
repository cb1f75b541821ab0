// stats: the reports of the last days, counted as the events table holds them.
#include <cinttypes>

#include "cli/command_line.h"
#include "database/event_counts_csv.h"

namespace {

constexpr int64_t kDefaultDays = 7;
constexpr int64_t kMostDays = 36600;
constexpr int64_t kDay = 86400;

std::string json_string(const std::string &text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

void write_table(FILE *out, const std::vector<EventCount> &counts) {
    fprintf(out, "%-10s  %-7s  %8s  %s\n", "day", "action", "count", "id");
    for (const EventCount &row : counts)
        fprintf(out, "%-10s  %-7s  %8" PRId64 "  %s\n", row.day.c_str(), row.action.c_str(), row.count,
                row.hint_id.c_str());
}

// As the console's statistics page offers it for download.
void write_csv(FILE *out, const std::vector<EventCount> &counts) {
    const std::string csv = event_counts_csv(counts);
    fwrite(csv.data(), 1, csv.size(), out);
}

void write_json(FILE *out, const std::vector<EventCount> &counts) {
    fputs("[", out);
    for (size_t i = 0; i < counts.size(); i++)
        fprintf(out, "%s\n  {\"day\": %s, \"action\": %s, \"id\": %s, \"count\": %" PRId64 "}", i ? "," : "",
                json_string(counts[i].day).c_str(), json_string(counts[i].action).c_str(),
                json_string(counts[i].hint_id).c_str(), counts[i].count);
    fputs(counts.empty() ? "]\n" : "\n]\n", out);
}

int show_stats(VerbContext &c) {
    int64_t days = kDefaultDays;
    if (const std::string *given = c.arguments.value("days")) {
        days = given->empty() || given->size() > 5 || given->find_first_not_of("0123456789") != std::string::npos
                   ? 0
                   : std::stoll(*given);
        if (days < 1 || days > kMostDays)
            return say_error(c.err, kExitUsage, "--days takes a whole number 1 to " + std::to_string(kMostDays));
    }
    const std::string *format_given = c.arguments.value("format");
    const std::string format = format_given ? *format_given : "table";
    void (*write)(FILE *, const std::vector<EventCount> &) = format == "table" ? write_table
                                                             : format == "csv" ? write_csv
                                                             : format == "json" ? write_json
                                                                                : nullptr;
    if (!write) return say_error(c.err, kExitUsage, "--format takes table, csv or json, not \"" + format + "\"");
    const std::optional<Application> application = named_application(c);
    if (!application) return kExitRefused;
    // Whole days: today and the days - 1 before it.
    const int64_t since = (c.now / kDay - (days - 1)) * kDay;
    write(c.out, c.database.event_counts(application->name, since));
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &stats_verbs() {
    static const std::vector<Verb> verbs = {
        {"stats", "", "APP [--days N] [--format table|csv|json]", {"days", "format"}, {}, 1, 1, show_stats},
    };
    return verbs;
}
