/*
 * Runs a feed through the library's own scanner and staging functions and reports what became of
 * each block, with registry calls answered as not found. check_feed reads the file twice: first
 * into a byte string that shares the scanner's offsets, then through feed_scan, whose actions pass
 * each block to the library and its verdict to FeedCheck. Match offsets become line numbers by way
 * of that byte string. Block reports are printed as the scan goes, while warnings are gathered
 * until finish prints the totals and then the warnings in line order. Its result serves as the
 * exit code.
 */
#include "feed_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "feed/feed_scanner.h"
#include "feed/feed_values.h"
#include "hints/hint_list.h"
#include "platform/platform.h"
#include "store/hint_date.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitWarnings = 1;
constexpr int kExitUnreadable = 2;

// The registry stays untouched: a check stores nothing.
int32_t no_registry_path(const char *, RegistryKey **) { return kRegistryNotFound; }
int32_t no_registry_delete(const char *) { return kRegistryNotFound; }

// Starts from the default table and replaces just the three registry entries, so the rest behaves
// as in a normal host. The table is static because platform_install is given its address, which
// must stay valid during the whole check.
const Platform &checking_platform() {
    static Platform table = [] {
        Platform copy = default_platform();
        copy.registry_create_key = no_registry_path;
        copy.registry_open_key = no_registry_path;
        copy.registry_delete_key = no_registry_delete;
        return copy;
    }();
    return table;
}

// The bytes as the scanner sees them: carriage returns dropped, cut at the
// first 0x1A. Offsets of the scanner's matches count in these.
std::string scanned_bytes(FILE *file) {
    std::string bytes;
    char chunk[8192];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        for (size_t i = 0; i < got; i++) {
            if (chunk[i] == 0x1a) return bytes;
            // Dropping the carriage returns leaves line numbers alone but shifts offsets: after
            // "hint\r\n" the next line starts at 5, not 6.
            if (chunk[i] != '\r') bytes.push_back(chunk[i]);
        }
    }
    return bytes;
}

// The year is stored as a count from 1900, so month 3, day 5, year 124 gives "3/5/2024", without
// padding.
std::string date_text(const HintDate &date) {
    return std::to_string(date.month) + "/" + std::to_string(date.day) + "/" + std::to_string(date.year + 1900);
}

class FeedCheck {
public:
    FeedCheck(std::string bytes, FILE *out) : bytes_(std::move(bytes)), out_(out) {
        for (size_t i = 0; i < bytes_.size(); i++)
            if (bytes_[i] == '\n') line_starts_.push_back(i + 1);
    }

    // The context pointer is the FeedCheck that was passed to feed_scan. Each action does the
    // library's own work as well as the bookkeeping; without the clear, store and commit calls
    // there would be no verdict to report.
    static const FeedActions &actions() {
        static const FeedActions table = {
            [](void *c) { static_cast<FeedCheck *>(c)->open_block("options"); clear_staged_options(); },
            [](void *c) { static_cast<FeedCheck *>(c)->options_applied(apply_staged_options()); },
            [](void *c) { static_cast<FeedCheck *>(c)->open_block("hint"); clear_staged_hint(); },
            [](void *c) { static_cast<FeedCheck *>(c)->hint_committed(commit_staged_hint()); },
            [](void *c, FeedKeyword keyword, const char *text, size_t length) {
                // The value did arrive, so finish must not take this keyword for one whose value
                // was lost.
                static_cast<FeedCheck *>(c)->pending_keyword_ = false;
                store_feed_value(keyword, text, length);
            },
            [](void *c, FeedMatch match, uint64_t offset, size_t length) {
                static_cast<FeedCheck *>(c)->matched(match, static_cast<size_t>(offset), length);
            },
        };
        return table;
    }

    // Call it once, after the scan: it reads the state the scan ended in. A keyword still pending
    // means its value never came, and whether a newline follows it tells the two causes apart.
    int finish() {
        // A keyword whose value line does end: that line was too long a
        // token, and the scan stopped at it.
        const bool stopped = pending_keyword_ && bytes_.find('\n', value_start_) != std::string::npos;
        if (stopped)
            warn(keyword_line_, "this value line is longer than " + std::to_string(kFeedTokenMax) +
                                    " characters: the scan stops here and nothing after it is read");
        else if (pending_keyword_)
            warn(keyword_line_, "the last value line has no newline: its value is dropped and its block with it");
        // After a stopped scan an open block says nothing about a missing end, as the closing word
        // may stand in the part that was not read. Without a newline after the last value, both
        // this warning and the one above appear.
        if (block_open_ && !stopped)
            warn(block_line_, std::string("this ") + block_kind_ +
                                  " block is never closed: it is dropped at the end of the feed");
        mixed_case_words();
        fprintf(out_, "%d options block%s applied, %d rejected; %d hint%s listed, %d stored for later, %d discarded\n",
                applied_, applied_ == 1 ? "" : "s", rejected_, listed_, listed_ == 1 ? "" : "s", later_, discarded_);
        // Warnings arrive out of order, since those found above are added after the scan's. The
        // stable sort keeps warnings for the same line in the order they were found.
        std::stable_sort(warnings_.begin(), warnings_.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[line, warning] : warnings_) fprintf(out_, "warning: line %zu: %s\n", line, warning.c_str());
        return warnings_.empty() ? kExitClean : kExitWarnings;
    }

private:
    size_t line_of(size_t offset) const {
        size_t low = 0, high = line_starts_.size();
        while (high - low > 1) {
            const size_t middle = (low + high) / 2;
            (line_starts_[middle] <= offset ? low : high) = middle;
        }
        return low + 1;
    }
    // Takes a line number counted from 1. Control characters, tabs among them, become spaces to
    // keep a message on one line, and a text over 60 characters is cut to 57 plus three dots, 60
    // again.
    std::string line_text(size_t line) const {
        const size_t start = line_starts_[line - 1];
        const size_t end = bytes_.find('\n', start);
        std::string text = bytes_.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (char &c : text)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        return text.size() > 60 ? text.substr(0, 57) + "..." : text;
    }
    // The text of the line before offset, without its blanks.
    bool alone_on_line(size_t offset, size_t length) const {
        // True when nothing but spaces and tabs surrounds the match on its line, so that an
        // indented block word still passes.
        const size_t line = line_of(offset);
        for (size_t i = line_starts_[line - 1]; i < offset; i++)
            if (bytes_[i] != ' ' && bytes_[i] != '\t') return false;
        for (size_t i = offset + length; i < bytes_.size() && bytes_[i] != '\n'; i++)
            if (bytes_[i] != ' ' && bytes_[i] != '\t') return false;
        return true;
    }
    // Looks at the part before the match only, since a keyword is normally followed by its value.
    bool starts_line(size_t offset) const {
        for (size_t i = line_starts_[line_of(offset) - 1]; i < offset; i++)
            if (bytes_[i] != ' ' && bytes_[i] != '\t') return false;
        return true;
    }
    void warn(size_t line, const std::string &what) {
        warnings_.push_back({line, what});
    }
    void report(const std::string &what) { fprintf(out_, "line %zu: %s\n", current_line_, what.c_str()); }

    void matched(FeedMatch match, size_t offset, size_t length) {
        // This must run before the action the match leads to: open_block takes its line from
        // current_line_, and report prints it. In the other order they would name the line of the
        // previous match.
        current_line_ = line_of(offset);
        switch (match) {
            case FeedMatch::OptionsOpen:
            case FeedMatch::HintOpen:
                if (!alone_on_line(offset, length))
                    warn(current_line_, "\"" + line_text(current_line_) + "\" opens " +
                                            (match == FeedMatch::HintOpen ? "a hint" : "an options") +
                                            " block at \"" + bytes_.substr(offset, length) + "\"");
                break;
            case FeedMatch::Keyword:
                // Kept until the value action clears it; finish uses the line and the offset if
                // that never happens.
                pending_keyword_ = true;
                keyword_line_ = current_line_;
                value_start_ = offset + length;
                if (!starts_line(offset))
                    warn(current_line_, "\"" + line_text(current_line_) + "\" is read as the keyword \"" +
                                            bytes_.substr(offset, length) + "\", which stands inside the line");
                break;
            case FeedMatch::Value:
                // A half-open span, end excluded, which inside_value later tests against.
                values_.push_back({offset, offset + length});
                break;
            // Other matches matter only for the line number set above.
            default:
                break;
        }
    }
    bool inside_value(size_t offset) const {
        for (const auto &[start, end] : values_)
            if (offset >= start && offset < end) return true;
        return false;
    }
    // current_line_ moves on with each match, so the opening line is kept apart for the verdict
    // and for the warning about an unclosed block.
    void open_block(const char *kind) {
        block_open_ = true;
        block_kind_ = kind;
        block_line_ = current_line_;
    }
    void options_applied(FeedVerdict verdict) {
        block_open_ = false;
        static const struct {
            FeedVerdict verdict;
            const char *reason;
        } kReasons[] = {
            {FeedVerdict::NoAttempts, "attempts is 0 or missing"},
            {FeedVerdict::BadUsedefaults, "usedefaults is neither 0 nor 1"},
            {FeedVerdict::BadRandom, "random is neither 0 nor 1 (nor yes or no)"},
            {FeedVerdict::NoUrl, "url is missing or empty"},
        };
        if (verdict == FeedVerdict::Applied) {
            applied_++;
            report("options block (from line " + std::to_string(block_line_) + ") applied: it replaces every setting");
            return;
        }
        // A verdict without an entry in kReasons would still be counted here but print no reason,
        // so a new one needs its line in the table.
        rejected_++;
        for (const auto &r : kReasons)
            if (r.verdict == verdict) report("options block (from line " + std::to_string(block_line_) +
                                             ") rejected, nothing changes: " + r.reason);
    }
    // Runs after the commit and still reads the id and the dates from g_staged_hint, so it relies
    // on the staged hint staying in place until the next hint block clears it.
    void hint_committed(FeedVerdict verdict) {
        block_open_ = false;
        const std::string name = "hint \"" + std::string(g_staged_hint.id) + "\" (from line " +
                                 std::to_string(block_line_) + ")";
        switch (verdict) {
            case FeedVerdict::Listed: listed_++; report(name + " listed now"); break;
            // Counted with the listed ones: the total tells how many blocks reached the list, not
            // how many hints it holds.
            case FeedVerdict::Replaced: listed_++; report(name + " replaces the listed hint of that id"); break;
            case FeedVerdict::StoredForLater:
                later_++;
                report(name + " stored; listed at a start on or after " + date_text(g_staged_hint.start_date));
                break;
            case FeedVerdict::InvalidDate:
                discarded_++;
                // The verdict does not tell which date is wrong. If the start date is valid the
                // end date must be the bad one; if both are bad, the start is named.
                report(name + " discarded: its " +
                       (days_until(g_staged_hint.start_date) == DAYS_INVALID ? "start" : "end") +
                       " date is not a month/day/year date");
                break;
            case FeedVerdict::Ended:
                discarded_++;
                report(name + " discarded: it ends " + date_text(g_staged_hint.end_date) + ", today or before");
                break;
            default:
                discarded_++;
                report(name + " discarded: no memory");
                break;
        }
        // Comes on top of the verdict, whatever that was, and points at the line that opened the
        // block.
        if (g_staged_hint.id[0] == 0) warn(block_line_, "this hint has no id");
    }
    // Block words count only all in capitals or all in lower case. A line
    // that begins with one in mixed case was meant to open or close a block.
    void mixed_case_words() {
        // With "End Hint" both words draw a warning; with "END Hint" just the second does. "Hints"
        // matches no block word, as whole runs of letters are compared.
        static const char *const kWords[] = {"hint", "options", "end"};
        for (size_t line = 1; line <= line_starts_.size(); line++) {
            const size_t start = line_starts_[line - 1];
            size_t end = bytes_.find('\n', start);
            if (end == std::string::npos) end = bytes_.size();
            size_t i = start;
            while (i < end && (bytes_[i] == ' ' || bytes_[i] == '\t')) i++;
            // The first word, and the second after a first "end" word.
            for (int word_number = 0; word_number < 2 && i < end; word_number++) {
                if (!isalpha(static_cast<unsigned char>(bytes_[i]))) break;
                size_t j = i;
                while (j < end && isalpha(static_cast<unsigned char>(bytes_[j]))) j++;
                const std::string word = bytes_.substr(i, j - i);
                std::string lower = word;
                for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                std::string upper = word;
                for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
                // A word inside a recorded value is skipped, because a hint's text may well begin
                // a line with such a word. That is why this pass has to wait until the scan has
                // filled values_.
                for (const char *block_word : kWords)
                    if (lower == block_word && word != lower && word != upper && !inside_value(i))
                        warn(line, "\"" + word + "\" is plain text: block words are all capitals or all lower case");
                // A second word is looked at only after an end word, where it names the block
                // being closed.
                if (lower != "end") break;
                i = j;
                while (i < end && (bytes_[i] == ' ' || bytes_[i] == '\t')) i++;
            }
        }
    }

    std::string bytes_;
    FILE *out_;
    std::vector<size_t> line_starts_{0};
    std::vector<std::pair<size_t, std::string>> warnings_;
    std::vector<std::pair<size_t, size_t>> values_;  // value texts: free to say anything
    size_t current_line_ = 1;
    bool block_open_ = false;
    const char *block_kind_ = "";
    size_t block_line_ = 0;
    bool pending_keyword_ = false;
    size_t keyword_line_ = 0;
    size_t value_start_ = 0;
    int applied_ = 0, rejected_ = 0, listed_ = 0, later_ = 0, discarded_ = 0;
};

}  // namespace

// Reports go to out, failures to read to stderr. A read error while scanning overrides the result
// with kExitUnreadable, though the report on the part that was read has been printed by then.
int check_feed(const char *path, FILE *out) {
    FILE *feed = fopen(path, "rb");
    if (!feed) {
        fprintf(stderr, "velmora-feed: cannot read %s\n", path);
        return kExitUnreadable;
    }
    std::string bytes = scanned_bytes(feed);
    // The scanner needs the file from its start again; rewind also clears any end-of-file mark the
    // first pass left.
    rewind(feed);
    // Installed ahead of the first reset and kept until after the second, so that both resets and
    // the scan between them find no registry.
    platform_install(&checking_platform());
    // Settings as a host would start with them, so that an options block is
    // judged on its own.
    library_state_reset();
    FeedCheck check(std::move(bytes), out);
    feed_scan(feed, FeedCheck::actions(), &check, nullptr);
    // Asked before fclose, after which the stream may no longer be used.
    const bool failed = ferror(feed) != 0;
    fclose(feed);
    const int result = check.finish();
    library_state_reset();
    platform_install(nullptr);
    if (failed) {
        fprintf(stderr, "velmora-feed: error reading %s\n", path);
        return kExitUnreadable;
    }
    return result;
}
