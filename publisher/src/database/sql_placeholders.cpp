#include "database/sql_placeholders.h"

std::string numbered_placeholders(const std::string &sql) {
    std::string numbered;
    int count = 0;
    char quote = 0;  // ' or " while inside a quoted text or name
    for (char c : sql) {
        // A doubled quote inside ends and reopens the quoting: the same
        // state after both.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            numbered += "$" + std::to_string(++count);
            continue;
        }
        numbered += c;
    }
    return numbered;
}
