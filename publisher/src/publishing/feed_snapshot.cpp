#include "publishing/feed_snapshot.h"

#include <cerrno>
#include <cstdlib>

#include "publishing/line_escape.h"

namespace {

void add_line(std::string &text, const std::string &key, const std::string &value) {
    text += line_escaped(key) + "=" + line_escaped(value) + "\n";
}

bool whole_number(const std::string &text, int64_t &number) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("-0123456789") != std::string::npos) return false;
    errno = 0;
    char *end = nullptr;
    number = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// One key of a hint; false for a key no hint has.
bool take_hint_field(StoredHint &hint, const std::string &key, const std::string &value) {
    if (key == "ended") {
        if (value != "1") return false;
        hint.ended = true;
        return true;
    }
    // As texts before the ending time was the version's: ended at a time.
    if (key == "ended_at") {
        int64_t at = 0;
        if (!whole_number(value, at)) return false;
        hint.ended = true;
        return true;
    }
    static const struct {
        const char *key;
        std::string StoredHint::*field;
    } kFields[] = {{"id", &StoredHint::id},   {"line1", &StoredHint::line1}, {"line2", &StoredHint::line2},
                   {"url", &StoredHint::url}, {"start", &StoredHint::start}, {"end", &StoredHint::end}};
    for (const auto &field : kFields)
        if (key == field.key) {
            hint.*field.field = value;
            return true;
        }
    return false;
}

}  // namespace

std::string snapshot_text(const FeedSnapshot &snapshot) {
    std::string text = "options\n";
    for (const auto &[key, value] : snapshot.options) add_line(text, key, value);
    for (const StoredHint &hint : snapshot.hints) {
        text += "hint\n";
        add_line(text, "id", hint.id);
        add_line(text, "line1", hint.line1);
        add_line(text, "line2", hint.line2);
        add_line(text, "url", hint.url);
        add_line(text, "start", hint.start);
        add_line(text, "end", hint.end);
        if (hint.ended) add_line(text, "ended", "1");
    }
    return text;
}

std::optional<FeedSnapshot> read_snapshot(const std::string &text) {
    FeedSnapshot snapshot;
    enum { None, Options, Hint } block = None;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return std::nullopt;  // every line ends
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line == "options" && block == None) {
            block = Options;
            continue;
        }
        if (line == "hint" && block != None) {
            block = Hint;
            snapshot.hints.emplace_back();
            continue;
        }
        const size_t equals = line.find('=');
        if (block == None || equals == std::string::npos) return std::nullopt;
        const std::optional<std::string> key = line_unescaped(line.substr(0, equals));
        const std::optional<std::string> value = line_unescaped(line.substr(equals + 1));
        if (!key || !value) return std::nullopt;
        if (block == Options) {
            if (!snapshot.options.emplace(*key, *value).second) return std::nullopt;
        } else if (!take_hint_field(snapshot.hints.back(), *key, *value)) {
            return std::nullopt;
        }
    }
    if (block == None) return std::nullopt;
    return snapshot;
}
