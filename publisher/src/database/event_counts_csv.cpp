#include "database/event_counts_csv.h"

namespace {

// A CSV field, quoted only when it must be.
std::string csv_field(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string event_counts_csv(const std::vector<EventCount> &counts) {
    std::string csv = "day,action,id,count\n";
    for (const EventCount &row : counts)
        csv += row.day + "," + row.action + "," + csv_field(row.hint_id) + "," + std::to_string(row.count) + "\n";
    return csv;
}
