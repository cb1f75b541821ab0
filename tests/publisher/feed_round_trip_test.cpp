#include "publishing/feed_round_trip.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "publishing/feed_writer.h"
#include "publishing/application_options.h"

namespace {

constexpr char kApplication[] = "Round Trip";

// Pieces that mean something to the scanner elsewhere in a feed.
const char *const kTraps[] = {"hint",      "HINT",  "end hint", "endhint", "options", "end options", "END OPTIONS",
                              "url:",      "id:",   "line1:",   "end:",    " : ",     "//",          "*/",
                              "start:now", "never", "random:",  "\t",      "update:", "session",     "yes"};

class FeedText {
public:
    explicit FeedText(unsigned seed) : random_(seed) {}

    // A value the text rules let through: no line end, NUL or 0x1A, no blank
    // at its end; any other byte of a code page, and the traps.
    std::string value(size_t longest) {
        std::string text;
        const size_t length = pick(4) == 0 ? longest : pick(longest + 1);
        while (text.size() < length) {
            if (pick(3) == 0) {
                text += kTraps[pick(sizeof kTraps / sizeof kTraps[0])];
            } else {
                char c;
                do c = static_cast<char>(pick(256));
                while (c == '\n' || c == '\r' || c == 0 || c == 0x1a);
                text += c;
            }
        }
        text.resize(length);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.back() = 'x';
        return text;
    }
    std::string id() {
        std::string text = value(200);
        for (char &c : text)
            if (c == '\\') c = '/';
        return text.empty() ? "id" : text;
    }
    std::string date(const char *none) {
        if (pick(3) == 0) return none;
        return std::to_string(1 + pick(12)) + "/" + std::to_string(1 + pick(28)) + "/" +
               std::to_string(2000 + pick(155));
    }
    size_t pick(size_t below) { return std::uniform_int_distribution<size_t>(0, below - 1)(random_); }

private:
    std::mt19937 random_;
};

FeedContent random_feed(FeedText &make) {
    FeedContent content;
    content.has_options = make.pick(2) == 0;
    if (content.has_options) {
        for (size_t i = 0; i < kApplicationOptionCount; i++) {
            const ApplicationOption &option = kApplicationOptions[i];
            std::string value =
                option.kind == OptionValueKind::Text ? make.value(999) : std::to_string(make.pick(option.largest + 1));
            if (std::string(option.key) == "attempts" && value == "0") value = "1";
            if (std::string(option.key) == "url" && value.empty()) value = "u";
            content.options.emplace_back(option.key, value);
        }
    }
    const size_t hints = make.pick(6);
    for (size_t i = 0; i < hints; i++)
        content.hints.push_back(
            {make.id(), make.value(999), make.value(999), make.value(999), make.date("now"), make.date("never")});
    return content;
}

TEST(FeedRoundTrip, WrittenFeedsReadBackAsWritten) {
    FeedText make(20240611);
    for (int round = 0; round < 400; round++) {
        const FeedContent content = random_feed(make);
        const std::string text = write_feed(content);
        const RoundTrip back = read_back(kApplication, content, text);
        ASSERT_EQ(back.options_verdict, FeedVerdict::Applied) << "round " << round << "\n" << text;
        ASSERT_EQ(back.mismatch, "") << "round " << round << "\n" << text;
    }
}

// The check itself: texts the rules keep out do not read back, and say so.
TEST(FeedRoundTrip, TextsTheRulesRefuseDoNotReadBack) {
    const struct {
        const char *what;
        std::string line1;
    } cases[] = {
        {"a blank at the end", "trimmed "},     {"a newline", "two\nlines"}, {"a carriage return", "car\rriage"},
        {"a NUL", std::string("nul\0byte", 8)}, {"a 0x1A", "stops\x1ahere"}, {"1000 bytes", std::string(1000, 'x')},
    };
    for (const auto &c : cases) {
        FeedContent content;
        content.hints.push_back({"id", c.line1, "", "http://shop.example/", "now", "never"});
        EXPECT_NE(read_back(kApplication, content, write_feed(content)).mismatch, "") << c.what;
    }
}

TEST(FeedRoundTrip, AnOptionsBlockTheLibraryRefusesIsNamed) {
    FeedContent content;
    content.has_options = true;
    content.options = {{"attempts", "0"}, {"url", "feeds.example/hints.txt"}};
    EXPECT_EQ(read_back(kApplication, content, write_feed(content)).options_verdict, FeedVerdict::NoAttempts);
}

}  // namespace
