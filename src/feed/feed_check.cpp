#include "feed/feed_check.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <set>

#include "core/hint_date.h"
#include "core/hint_key.h"
#include "core/settings.h"
#include "core/web_address.h"
#include "feed/feed_scanner.h"
#include "feed/feed_values.h"
#include "hints/hint_admission.h"
#include "hints/hint_list.h"

namespace {


// The bytes as the scanner sees them: carriage returns dropped, cut at the
// first 0x1A. Offsets of the scanner's matches count in these.
std::string scanned_bytes(FILE *file) {
    // Must keep the same bytes as filter_input does for the scanner. With one byte more or less,
    // every later offset would point at the wrong text: "a\r\nb" is kept as "a\nb", so the b
    // stands at offset 2 in both.
    std::string bytes;
    char chunk[8192];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        for (size_t i = 0; i < got; i++) {
            if (chunk[i] == 0x1a) return bytes;
            if (chunk[i] != '\r') bytes.push_back(chunk[i]);
        }
    }
    return bytes;
}

// HintDate counts its years from 1900, so a stored year of 125 prints as 2025.
std::string date_text(const HintDate &date) {
    return std::to_string(date.month) + "/" + std::to_string(date.day) + "/" + std::to_string(date.year + 1900);
}

// A text as a warning quotes it: on one line, and short.
std::string shown(const std::string &text) {
    // Control characters, newlines and tabs among them, become spaces so that a quoted value
    // cannot break the report's one line per entry. A text of 61 bytes or more is cut to 57 and
    // three dots, 60 in all; one of exactly 60 stays whole.
    std::string line = text;
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return line.size() > 60 ? line.substr(0, 57) + "..." : line;
}

// days_until answers with two marker values beside real day counts. Code that compares its result
// with 0 has to rule these out first.
bool is_real_date(const HintDate &date) {
    const int32_t days = days_until(date);
    return days != DAYS_NO_DATE && days != DAYS_INVALID;
}

// Compares the year first, then the month, then the day. Two equal dates give true, which is what
// makes an end on the start day count as too early.
bool before_or_on(const HintDate &a, const HintDate &b) {
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    return a.day <= b.day;
}

bool same_without_case(const std::string &a, const std::string &b) {
    // With unequal lengths ruled out here, the loop can index both strings by one counter. The
    // casts below matter because tolower is undefined for negative char values.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The year of a date value that is invalid only because the registry cannot
// keep that year, or 0. The value reads as a date once that year is put back
// to one that is kept.
int32_t unstorable_year(const std::string &text, DateVariant variant) {
    // A date that parses is no case for this function, so 0 comes back at once.
    if (parse_feed_date(text.c_str(), variant).year != INVALID_YEAR) return 0;
    // The year is what follows the second separator. In "3/4/Y" the separators stand at 1 and 3,
    // so the number is read from offset 4. With fewer than two separators there is no year to
    // blame.
    const char separator = text.find('/') != std::string::npos ? '/' : '-';
    const size_t first = text.find(separator);
    const size_t second = first == std::string::npos ? first : text.find(separator, first + 1);
    if (second == std::string::npos) return 0;
    const int32_t year = feed_number(text.c_str() + second + 1);
    if (year <= kLastStoredYear) return 0;
    // The proof that only the year is at fault: the same month and day are parsed again with
    // kLastStoredYear. "3/4/Y" becomes valid and Y is returned, while a value with month 13 stays
    // invalid and gives 0, so the caller reports a malformed date instead.
    const std::string kept = text.substr(0, second + 1) + std::to_string(kLastStoredYear);
    return parse_feed_date(kept.c_str(), variant).year != INVALID_YEAR ? year : 0;
}

// Sizes given_, which is indexed by the keyword's number. This relies on End having the highest
// number; a keyword placed after it would index past the array.
constexpr size_t kKeywords = static_cast<size_t>(FeedKeyword::End) + 1;

// The value of a keyword that counts in its block: the last one given.
struct GivenValue {
    // Tells a keyword that was left out from one that was given with an empty or zero value; the
    // two lead to different warnings.
    bool given = false;
    size_t line = 0;
    std::string text;  // as handed over, up to a NUL: the trimmed value leads it
};

class FeedCheck {
public:
    // feed_ keeps this object's address as the context for take_options and take_hint, so the
    // object must not be copied or moved while it is in use. The body adds a line start behind
    // each newline to the 0 already there: "a\nb" gives 0 and 2.
    FeedCheck(std::string bytes, FeedCheckReport &result)
        : bytes_(std::move(bytes)), result_(result), feed_(kApplication, {this, take_options, take_hint}) {
        for (size_t i = 0; i < bytes_.size(); i++)
            if (bytes_[i] == '\n') line_starts_.push_back(i + 1);
    }

    static const FeedActions &actions() {
        // The order inside each entry counts. open_block and value_given note lines and texts
        // before the staged values change, while apply_options and commit_hint run before their
        // verdict is passed on, so that settings_ and listed_ids_ are already up to date when the
        // warnings are made.
        static const FeedActions table = {
            [](void *c) { check_of(c).open_block("options"); check_of(c).feed_.clear_options(); },
            [](void *c) { check_of(c).options_applied(check_of(c).feed_.apply_options()); },
            [](void *c) { check_of(c).open_block("hint"); check_of(c).feed_.clear_hint(); },
            [](void *c) { check_of(c).hint_committed(check_of(c).feed_.commit_hint()); },
            [](void *c, FeedKeyword keyword, const char *text, size_t length) {
                check_of(c).value_given(keyword, text, length);
                check_of(c).feed_.store_value(keyword, text, length);
            },
            [](void *c, FeedMatch match, uint64_t offset, size_t length) {
                static_cast<FeedCheck *>(c)->matched(match, static_cast<size_t>(offset), length);
            },
        };
        // The table is static and holds no state of its own; everything that belongs to a scan is
        // reached through the context pointer.
        return table;
    }

    void finish() {
        // A value line (with its newline, if any) over the token limit
        // stopped the scan at it; a shorter one can only be the unfinished
        // last line.
        const size_t newline = bytes_.find('\n', value_start_);
        // The newline counts towards the length, as it does in the scanner's token. If the value
        // starts at 100 and its newline stands at 100 + kFeedTokenMax, the line is one byte over
        // the limit and stopped the scan; a newline one byte earlier would just have fitted.
        const size_t value_end = newline == std::string::npos ? bytes_.size() : newline + 1;
        // pending_keyword_ is cleared only when a value is handed over, so if it is still set here
        // the last keyword never got its value.
        const bool stopped = pending_keyword_ && value_end - value_start_ > kFeedTokenMax;
        if (stopped)
            warn(keyword_line_, "this value line is longer than " + std::to_string(kFeedTokenMax) +
                                    " characters: the scan stops here and nothing after it is read");
        else if (pending_keyword_)
            warn(keyword_line_, "the last value line has no newline: its value is dropped and its block with it");
        if (block_open_ && !stopped)
            warn(block_line_, std::string("this ") + block_kind_ +
                                  " block is never closed: it is dropped at the end of the feed");
        // Runs only now because it needs the complete list of value ranges to leave the words in
        // values alone.
        mixed_case_words();
        // The listed count takes in hints that replaced an earlier one of the same id, so it can
        // be higher than the number of different ids listed.
        result_.summary = std::to_string(applied_) + " options block" + (applied_ == 1 ? "" : "s") + " applied, " +
                          std::to_string(rejected_) + " rejected; " + std::to_string(listed_) + " hint" +
                          (listed_ == 1 ? "" : "s") + " listed, " + std::to_string(later_) + " stored for later, " +
                          std::to_string(discarded_) + " discarded";
        // Warnings were added block by block and then by the checks above, not by line. The sort
        // is stable so that several warnings for one line keep the order in which they were found.
        std::stable_sort(result_.warnings.begin(), result_.warnings.end(),
                         [](const auto &a, const auto &b) { return a.line < b.line; });
    }

private:
    // A host that starts with no settings and no hints, so that each block
    // is judged on its own; hints are judged under no application's key.
    static constexpr char kApplication[] = "";

    static FeedCheck &check_of(void *context) { return *static_cast<FeedCheck *>(context); }

    // The library's own fate of each block, on a list of ids instead of the
    // library's list, and nothing stored.
    static void take_options(void *context, const Options &block) { options_replace(check_of(context).settings_, block); }
    // Works out the two facts that admit_hint needs from the set of ids: whether the id is listed
    // already, and whether there is room below kHintListCapacity. Only Listed adds an id, since a
    // replacement has its id in the set, so the next hint is judged against the list as this one
    // left it.
    static FeedVerdict take_hint(void *context, const HintRecord &hint) {
        std::set<std::string> &listed = check_of(context).listed_ids_;
        const bool id_listed = listed.count(hint.id) != 0;
        const bool room = listed.size() < static_cast<size_t>(kHintListCapacity);
        switch (admit_hint(hint, id_listed, room, kFetchedHintRules)) {
            case Admission::Listed: listed.insert(hint.id); return FeedVerdict::Listed;
            case Admission::Replaces: return FeedVerdict::Replaced;
            case Admission::Later: return FeedVerdict::StoredForLater;
            case Admission::Ended: return FeedVerdict::Ended;
            case Admission::InvalidDate: break;
        }
        return FeedVerdict::InvalidDate;
    }

    size_t line_of(size_t offset) const {
        size_t low = 0, high = line_starts_.size();
        while (high - low > 1) {
            const size_t middle = (low + high) / 2;
            (line_starts_[middle] <= offset ? low : high) = middle;
        }
        return low + 1;
    }
    // line counts from 1, hence the index one lower. The newline is left out, and shown() shortens
    // the rest.
    std::string line_text(size_t line) const {
        const size_t start = line_starts_[line - 1];
        const size_t end = bytes_.find('\n', start);
        return shown(bytes_.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    // The text of the line before offset, without its blanks.
    bool alone_on_line(size_t offset, size_t length) const {
        // True when only spaces and tabs share the line with the match. Both loops stay within the
        // line: the first begins at its start, the second stops at a newline or at the end of the
        // bytes.
        const size_t line = line_of(offset);
        for (size_t i = line_starts_[line - 1]; i < offset; i++)
            if (bytes_[i] != ' ' && bytes_[i] != '\t') return false;
        for (size_t i = offset + length; i < bytes_.size() && bytes_[i] != '\n'; i++)
            if (bytes_[i] != ' ' && bytes_[i] != '\t') return false;
        return true;
    }
    // Looks only at what stands before the match, because a keyword normally has its value behind
    // it on the same line.
    bool starts_line(size_t offset) const {
        for (size_t i = line_starts_[line_of(offset) - 1]; i < offset; i++)
            if (bytes_[i] != ' ' && bytes_[i] != '\t') return false;
        return true;
    }
    void warn(size_t line, const std::string &what) { result_.warnings.push_back({line, what}); }
    // An event carries the line of the latest match. For a block's fate that is where the block
    // closes, which is why the texts also name the line where it opened.
    void report(const std::string &what) { result_.events.push_back({current_line_, what}); }

    void matched(FeedMatch match, size_t offset, size_t length) {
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
                pending_keyword_ = true;
                keyword_line_ = current_line_;
                value_start_ = offset + length;
                if (!starts_line(offset))
                    warn(current_line_, "\"" + line_text(current_line_) + "\" is read as the keyword \"" +
                                            bytes_.substr(offset, length) + "\", which stands inside the line");
                break;
            case FeedMatch::Value:
                values_.push_back({offset, offset + length});
                break;
            default:
                break;
        }
    }
    bool inside_value(size_t offset) const {
        for (const auto &[start, end] : values_)
            if (offset >= start && offset < end) return true;
        return false;
    }
    void open_block(const char *kind) {
        block_open_ = true;
        block_kind_ = kind;
        block_line_ = current_line_;
        for (GivenValue &value : given_) value = GivenValue();
    }
    void value_given(FeedKeyword keyword, const char *text, size_t length) {
        pending_keyword_ = false;
        given_[static_cast<size_t>(keyword)] = {true, keyword_line_, std::string(text, strnlen(text, length))};
    }
    const GivenValue &given(FeedKeyword keyword) const { return given_[static_cast<size_t>(keyword)]; }
    // Where a warning about a keyword's value goes: its line, or the block's.
    size_t line_for(FeedKeyword keyword) const {
        return given(keyword).given ? given(keyword).line : block_line_;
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
            {FeedVerdict::NoUrl, "url is missing or empty (or \"http://\" alone)"},
            {FeedVerdict::AttemptsTooLarge, "attempts is more than 65535"},
            {FeedVerdict::UpdateOutOfRange, "update is outside 0..65535"},
        };
        option_warnings(verdict == FeedVerdict::Applied);
        if (verdict == FeedVerdict::Applied) {
            applied_++;
            report("options block (from line " + std::to_string(block_line_) + ") applied: it replaces every setting");
            return;
        }
        rejected_++;
        for (const auto &r : kReasons)
            if (r.verdict == verdict) report("options block (from line " + std::to_string(block_line_) +
                                             ") rejected, nothing changes: " + r.reason);
    }
    // The values warn whatever the block's fate, so that mending one trap
    // does not uncover the next; a keyword left out matters only in a block
    // that replaces every setting.
    void option_warnings(bool applied) {
        const Options &o = feed_.staged_options();
        const std::string refused = ": the registry keeps 16 bits, so a restart would read another number; "
                                    "the options block is refused";
        if (o.attempts > kMaxStoredAttempts)
            warn(line_for(FeedKeyword::Attempts), "attempts " + std::to_string(o.attempts) + " is more than " +
                                                      std::to_string(kMaxStoredAttempts) + refused);
        if (o.update < 0 || o.update > kMaxStoredUpdate)
            warn(line_for(FeedKeyword::Update), "update " + std::to_string(o.update) + " is outside 0.." +
                                                    std::to_string(kMaxStoredUpdate) + refused);
        if (given(FeedKeyword::Update).given && o.update == 0)
            warn(line_for(FeedKeyword::Update), "update 0 stops the rotation: the hint on show no longer changes, "
                                                "also after a restart");
        else if (applied && !given(FeedKeyword::Update).given)
            warn(block_line_, "this options block has no update: it replaces every setting, so update becomes 0 "
                              "and the rotation stops");

        const GivenValue &gethints = given(FeedKeyword::Gethints);
        const int32_t days = feed_number(gethints.text.c_str());
        // A gethints with "session" in it is 0, whatever number it holds.
        if ((days < 0 || days > UINT8_MAX) && o.gethints == static_cast<uint8_t>(days))
            warn(gethints.line, "gethints " + std::to_string(days) + " keeps only its low 8 bits: it gives " +
                                    std::to_string(o.gethints));
        if (o.gethints > kDaysClamp)
            warn(gethints.line, "gethints " + std::to_string(o.gethints) + " is more than " +
                                    std::to_string(kDaysClamp) + ": the days since the last download count only up to " +
                                    std::to_string(kDaysClamp) + ", so once this download is stored no download is "
                                    "ever due again");

        static const struct {
            FeedKeyword keyword;
            TextField Options::*field;
            const char *added;
            const char *when_empty;
        } kAddresses[] = {
            {FeedKeyword::Cgi, &Options::cgi, "\"?id=\" and the report's details", ""},
            {FeedKeyword::Url, &Options::url, "\"?app=\" and the application's name",
             ", so the options block is refused"},
            {FeedKeyword::Backupurl, &Options::backupurl, "\"?app=\" and the application's name", ""},
        };
        for (const auto &address : kAddresses) {
            const char *text = o.*address.field;
            const std::string named = std::string(feed_keyword_name(address.keyword)) + " \"" + shown(text) + "\"";
            if (strchr(text, '?'))
                warn(line_for(address.keyword), named + " already holds a \"?\": the library adds " + address.added +
                                                    ", so the address gets a second \"?\"");
            // Given, but the prefix alone: the author likely meant an address.
            if (text[0] != 0 && address_is_empty(text))
                warn(line_for(address.keyword),
                     named + " holds nothing after its \"http://\": it is no address" + address.when_empty);
        }
        // The applied address, without its blanks: one of blanks only is none.
        if (applied && settings_.cgi[0] == 0)
            warn(line_for(FeedKeyword::Cgi), "this options block gives no cgi: it replaces every setting, so no "
                                             "click or download reports are sent any more");
    }
    void hint_committed(FeedVerdict verdict) {
        block_open_ = false;
        const HintRecord &h = feed_.staged_hint();
        const std::string name = "hint \"" + std::string(h.id) + "\" (from line " + std::to_string(block_line_) + ")";
        switch (verdict) {
            case FeedVerdict::Listed: listed_++; report(name + " listed now"); break;
            case FeedVerdict::Replaced: listed_++; report(name + " replaces the listed hint of that id"); break;
            case FeedVerdict::StoredForLater:
                later_++;
                report(name + " stored; listed at a start on or after " + date_text(h.start_date));
                break;
            case FeedVerdict::InvalidDate: {
                discarded_++;
                const bool start = days_until(h.start_date) == DAYS_INVALID;
                const int32_t year = start ? unstorable_year(given(FeedKeyword::Start).text, DateVariant::Start)
                                           : unstorable_year(given(FeedKeyword::End).text, DateVariant::End);
                report(name + " discarded: its " + (start ? "start" : "end") +
                       (year ? " date's year " + std::to_string(year) + " is after " +
                                   std::to_string(kLastStoredYear) + ", the last year the registry keeps"
                             : std::string(" date is not a month/day/year date")));
                break;
            }
            case FeedVerdict::Ended:
                discarded_++;
                report(name + " discarded: it ends " + date_text(h.end_date) + ", today or before");
                break;
            case FeedVerdict::BadId:
                discarded_++;
                report(name + " discarded: its id cannot name a registry key");
                break;
            default:
                discarded_++;
                report(name + " discarded: no memory");
                break;
        }
        hint_warnings(verdict);
    }
    // As for options: the values warn whatever the hint's fate. Ids are
    // compared only among hints that reach the registry and the list.
    void hint_warnings(FeedVerdict verdict) {
        const HintRecord &h = feed_.staged_hint();
        const std::string id = h.id;
        if (!hint_id_storable(kApplication, h.id)) {
            if (id.empty())
                warn(line_for(FeedKeyword::Id), "this hint has no id: it is neither saved nor listed");
            else
                warn(line_for(FeedKeyword::Id), "id \"" + shown(id) + "\" cannot name a registry key (it holds a "
                                                "backslash, or its key path would pass 260 characters): the hint "
                                                "is neither saved nor listed");
        }

        static const struct {
            FeedKeyword keyword;
            TextField HintRecord::*field;
            const char *effect;
        } kTexts[] = {
            {FeedKeyword::Id, &HintRecord::id, "it is part of the id and of its registry key's name"},
            {FeedKeyword::Line1, &HintRecord::line1, "it is shown as part of the text"},
            {FeedKeyword::Line2, &HintRecord::line2, "it is shown as part of the text"},
        };
        for (const auto &text : kTexts) {
            const char first = (h.*text.field)[0];
            if (first == ' ' || first == '\t')
                warn(line_for(text.keyword), std::string(feed_keyword_name(text.keyword)) + " \"" +
                                                 shown(h.*text.field) + "\" begins with a blank: " + text.effect);
        }

        char address[kTextFieldBytes + 8];
        if (!web_address_for_shell(h.url, address, sizeof address))
            warn(line_for(FeedKeyword::HintUrl),
                 h.url[0] == 0 ? std::string("this hint has no url: a click on it opens nothing")
                               : "url \"" + shown(h.url) + "\" is not a web address (http://, https:// or "
                                 "host/path): a click on it opens nothing");

        static const struct {
            FeedKeyword keyword;
            DateVariant variant;
            const char *name;
        } kDates[] = {{FeedKeyword::Start, DateVariant::Start, "start"}, {FeedKeyword::End, DateVariant::End, "end"}};
        for (const auto &date : kDates)
            if (const int32_t year = unstorable_year(given(date.keyword).text, date.variant))
                warn(line_for(date.keyword), std::string(date.name) + " date year " + std::to_string(year) +
                                                 " is after " + std::to_string(kLastStoredYear) +
                                                 ", the last year the registry keeps: the hint is discarded");
        const int32_t ends = days_until(h.end_date);
        if (is_real_date(h.end_date) && ends <= 0)
            warn(line_for(FeedKeyword::End), "this hint ends " + date_text(h.end_date) + ", today or before: "
                                             "it is discarded");
        else if (is_real_date(h.end_date) && is_real_date(h.start_date) && before_or_on(h.end_date, h.start_date))
            warn(line_for(FeedKeyword::End), "this hint ends " + date_text(h.end_date) + ", on or before its start " +
                                             date_text(h.start_date) + ": it never shows");

        if (verdict != FeedVerdict::Listed && verdict != FeedVerdict::Replaced &&
            verdict != FeedVerdict::StoredForLater)
            return;
        bool repeated = false, cased = false;
        for (const auto &[earlier, line] : saved_ids_) {
            if (!repeated && earlier == id) {
                repeated = true;
                warn(line_for(FeedKeyword::Id), "id \"" + shown(id) + "\" repeats the hint from line " +
                                                std::to_string(line) + ": this hint replaces it");
            } else if (!cased && earlier != id && same_without_case(earlier, id)) {
                cased = true;
                warn(line_for(FeedKeyword::Id), "id \"" + shown(id) + "\" differs from \"" + shown(earlier) +
                                                "\" (line " + std::to_string(line) + ") only in letter case: they "
                                                "share one registry key, so after a restart one hint shows the "
                                                "other's text");
            }
        }
        saved_ids_.push_back({id, line_for(FeedKeyword::Id)});
    }
    // Block words count only all in capitals or all in lower case. A line
    // that begins with one in mixed case was meant to open or close a block.
    void mixed_case_words() {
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
                for (const char *block_word : kWords)
                    if (lower == block_word && word != lower && word != upper && !inside_value(i))
                        warn(line, "\"" + word + "\" is plain text: block words are all capitals or all lower case");
                if (lower != "end") break;
                i = j;
                while (i < end && (bytes_[i] == ' ' || bytes_[i] == '\t')) i++;
            }
        }
    }

    std::string bytes_;
    // Refers to the caller's report, which has to outlive this object.
    FeedCheckReport &result_;
    // Ascending and never empty; entry n is where line n + 1 begins. line_of depends on both.
    std::vector<size_t> line_starts_{0};
    std::vector<std::pair<size_t, size_t>> values_;  // value texts: free to say anything
    // The line of the latest match, shared by all callbacks.
    size_t current_line_ = 1;
    bool block_open_ = false;
    const char *block_kind_ = "";
    size_t block_line_ = 0;
    bool pending_keyword_ = false;
    size_t keyword_line_ = 0;
    // Meaningful only while pending_keyword_ is set.
    size_t value_start_ = 0;
    GivenValue given_[kKeywords];                        // this block's values
    std::vector<std::pair<std::string, size_t>> saved_ids_;  // with the line of each id
    int applied_ = 0, rejected_ = 0, listed_ = 0, later_ = 0, discarded_ = 0;
    FeedValues feed_;                    // the values of the block being read
    Options settings_ = {};                // as the applied blocks left them
    std::set<std::string> listed_ids_;  // the hints a host would list, by id
};

}  // namespace

FeedCheckReport check_feed(FILE *feed) {
    FeedCheckReport result;
    std::string bytes = scanned_bytes(feed);
    // The scanner has to begin at the first byte again, or its offsets would not fit the bytes
    // kept here. rewind also clears the stream's error mark, so the ferror below speaks of the
    // scan's own reading.
    rewind(feed);
    FeedCheck check(std::move(bytes), result);
    feed_scan(feed, FeedCheck::actions(), &check, nullptr);
    result.read_failed = ferror(feed) != 0;
    // Must come after the scan and before the report is returned: it adds the last warnings, the
    // summary and the order by line.
    check.finish();
    return result;
}

void print_feed_check(const FeedCheckReport &report, FILE *out) {
    // Feed text is passed as an argument to %s and never as the format, so a percent sign in a
    // quoted value prints as it stands.
    for (const FeedCheckLine &event : report.events) fprintf(out, "line %zu: %s\n", event.line, event.text.c_str());
    fprintf(out, "%s\n", report.summary.c_str());
    for (const FeedCheckLine &warning : report.warnings)
        fprintf(out, "warning: line %zu: %s\n", warning.line, warning.text.c_str());
}
