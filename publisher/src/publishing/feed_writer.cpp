#include "publishing/feed_writer.h"

#include <algorithm>

namespace {

void add_line(std::string &text, const char *keyword, const std::string &value) {
    text += keyword;
    text += ':';
    text += value;
    text += '\n';
}

}  // namespace

std::string write_feed(const FeedContent &content, std::vector<size_t> *hint_lines) {
    std::string text;
    if (content.has_options) {
        text += "options\n";
        for (const auto &[key, value] : content.options) add_line(text, key.c_str(), value);
        text += "end options\n";
    }
    size_t lines = 0, counted = 0;  // the lines written before text[counted]
    for (const FeedHint &hint : content.hints) {
        if (!text.empty()) text += '\n';
        lines += static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted), text.end(), '\n'));
        counted = text.size();
        if (hint_lines) hint_lines->push_back(lines + 1);
        text += "hint\n";
        add_line(text, "id", hint.id);
        add_line(text, "line1", hint.line1);
        if (!hint.line2.empty()) add_line(text, "line2", hint.line2);
        add_line(text, "url", hint.url);
        if (hint.start != "now") add_line(text, "start", hint.start);
        if (hint.end != "never") add_line(text, "end", hint.end);
        text += "end hint\n";
    }
    return text;
}
