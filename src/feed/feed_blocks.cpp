#include "feed/feed_blocks.h"

#include <cstddef>
#include <cstdint>

#include "feed/feed_lines.h"
#include "feed/scan_bytes.h"

namespace feed_scanner {
namespace {

struct BlockMatch {
    size_t length;  // 0: no pattern but the one-byte skip matches
    bool closes;
    FeedKeyword keyword;
};

// The longest of the block's patterns at t, read from the data up to limit
// (where the zero end markers stand) without reading on. No keyword is a
// prefix of another, so at most one keyword and the end marker compete.
// Sets unsure when a pattern still open runs into limit and more may come.
BlockMatch match_in_buffer(const unsigned char *t, const unsigned char *limit, bool more, const BlockTable &table,
                           bool *unsure) {
    BlockMatch best = {0, false, FeedKeyword::Update};
    const uint8_t *slots = table.starts[*t];
    unsigned letters = 0;  // bit k: the letters of slot k are there
    if (static_cast<size_t>(limit - t) >= kPatternBytes) {
        for (size_t k = 0; k < kSlots; k++) letters |= letters_at(t, kLetterPatterns.of[slots[k]]) << k;
    } else {
        for (size_t k = 0; k < kSlots && slots[k] != kNever; k++) {
            const char *text = pattern_text(slots[k]);
            const size_t length = pattern_length(slots[k]);
            size_t i = 0;
            while (i < length && t[i] == static_cast<unsigned char>(text[i])) i++;  // stops at limit
            if (i == length)
                letters |= 1u << k;
            else if (t + i == limit)
                *unsure |= more;
        }
    }
    for (size_t k = 0; letters; k++, letters >>= 1) {
        if (!(letters & 1)) continue;
        const size_t pattern = slots[k];
        const unsigned char *q = t + pattern_length(pattern);
        while (is_blank(*q)) q++;  // stops at limit
        BlockMatch found = {0, false, FeedKeyword::Update};
        if (pattern < kKeywordCount) {
            if (*q == ':') found = {static_cast<size_t>(q + 1 - t), false, static_cast<FeedKeyword>(pattern)};
            else if (q == limit) *unsure |= more;
        } else {
            const char *word = *q == static_cast<unsigned char>(table.word_upper[0]) ? table.word_upper
                                                                                      : table.word_lower;
            size_t i = 0;
            while (i < table.word_length && q[i] == static_cast<unsigned char>(word[i])) i++;  // stops at limit
            if (i == table.word_length) found = {static_cast<size_t>(q + i - t), true, FeedKeyword::Update};
            else if (q + i == limit) *unsure |= more;
        }
        if (found.length > best.length) best = found;
    }
    return best;
}

// The same, reading on as the patterns need: for matches that run into the
// end of the buffered data.
BlockMatch match_reading_on(Scanner &s, const BlockTable &table) {
    // Patterns whose letters are all there are equally long, so they run
    // over the same blanks: one keyword at most, and the end marker.
    const uint8_t *slots = table.starts[s.buffer[s.pos]];
    size_t keyword = kNever;
    bool marker = false;
    size_t letters = 0;
    for (size_t k = 0; k < kSlots; k++) {
        const size_t pattern = slots[k];
        if (pattern == kNever || !spelt_at(s, 0, pattern_text(pattern), pattern_length(pattern))) continue;
        if (pattern < kKeywordCount)
            keyword = pattern;
        else
            marker = true;
        letters = pattern_length(pattern);
    }
    BlockMatch best = {0, false, FeedKeyword::Update};
    if (!letters) return best;
    size_t after = skip_blanks(s, letters, kTokenMax);
    // Letters and blanks of kTokenMax characters: whatever follows, a match
    // here is too long to take, and the patterns that begin inside the
    // letters end on the same blanks (endings_agree). The byte after them
    // decides for all, so the blanks are passed over instead of held; when
    // that byte completes nothing, the caller's one-byte skip takes the
    // last blank.
    const bool too_long = after == kTokenMax;
    if (too_long) {
        s.pos += after - 1;
        pass_blanks(s);
        after = 1;
    }
    if (keyword != kNever && ahead(s, after + 1) > after && s.buffer[s.pos + after] == ':')
        best = {after + 1, false, static_cast<FeedKeyword>(keyword)};
    else if (marker && word_at(s, after, table.word_upper, table.word_lower, table.word_length))
        best = {after + table.word_length, true, FeedKeyword::Update};
    if (too_long && best.length) best.length = kTokenMax + 1;  // its true length no longer counts
    return best;
}

// match_in_buffer for a t with kWideReach bytes of data behind it, without a
// branch on the data. long_blanks: 8 or more blanks follow the letters, and
// the careful path decides.
inline BlockMatch match_wide(const unsigned char *t, const BlockTable &table, bool *long_blanks) {
    static constexpr uint8_t kLowestSlot[1u << kSlots] = {0, 0, 1, 0, 2, 0, 1, 0};
    const unsigned char first = *t;
    const uint8_t *slots = table.starts[first];
    const uint8_t *lengths = table.lengths[first];
    const unsigned l0 = letters_at(t, kLetterPatterns.of[slots[0]]);
    const unsigned l1 = letters_at(t, kLetterPatterns.of[slots[1]]);
    const unsigned l2 = letters_at(t, kLetterPatterns.of[slots[2]]);
    const unsigned letters = l0 | l1 << 1 | l2 << 2;
    // Patterns whose letters are all there have the same length: one keyword
    // at most, and beside it only the end marker's "end", as long as "end".
    // Keywords take the lower slots, so the lowest one names the keyword.
    const size_t length = (lengths[0] & (0u - l0)) | (lengths[1] & (0u - l1)) | (lengths[2] & (0u - l2));
    const size_t pattern = slots[kLowestSlot[letters]];
    bool all8 = false;
    const size_t blanks = leading_blanks(t + length, &all8);
    const unsigned char *r = t + length + blanks;
    const uint64_t word = load8(r) & load8(table.word_mask);
    const unsigned word_follows = static_cast<unsigned>(word == load8(table.word_bytes_upper)) |
                                  static_cast<unsigned>(word == load8(table.word_bytes_lower));
    const unsigned keyword = static_cast<unsigned>((letters & table.keyword_slots[first]) != 0) &
                             static_cast<unsigned>(*r == ':');
    const unsigned marker = static_cast<unsigned>((letters & table.marker_slots[first]) != 0) & word_follows;
    *long_blanks = static_cast<unsigned>(letters != 0) & static_cast<unsigned>(all8);
    const size_t matched = keyword ? length + blanks + 1 : marker ? length + blanks + table.word_length : 0;
    return {*long_blanks ? 0 : matched, marker != 0, static_cast<FeedKeyword>(pattern < kKeywordCount ? pattern : 0)};
}

// The first of the kWindow positions from w on where a pattern matches (or
// long_blanks leaves it open), else kWindow. Pairs and letters are tested
// for all positions first, so that only complete letters cost a branch.
inline size_t find_in_window(const unsigned char *w, const BlockTable &table, BlockMatch *match, bool *long_blanks) {
    uint64_t candidates = window_candidates(w, table.filter, table.pairs);
    uint64_t complete = 0;
    while (candidates) {
        const unsigned k = lowest_bit(candidates);
        candidates &= candidates - 1;
        const uint8_t *slots = table.starts[w[k]];
        const uint64_t here = load8(w + k);
        const unsigned any = letters_start_at(here, kLetterPatterns.of[slots[0]]) |
                             letters_start_at(here, kLetterPatterns.of[slots[1]]) |
                             letters_start_at(here, kLetterPatterns.of[slots[2]]);
        complete |= static_cast<uint64_t>(any) << k;
    }
    while (complete) {
        const unsigned k = lowest_bit(complete);
        complete &= complete - 1;
        *match = match_wide(w + k, table, long_blanks);
        if (match->length || *long_blanks) return k;
    }
    return kWindow;
}

}  // namespace

template <State block>
bool scan_block(Scanner &s) {
    constexpr const BlockTable &table = block == State::OptionsBlock ? kOptionsTable : kHintTable;
    bool line_start = true;  // where a keyword mostly stands
    while (s.state == block) {
        BlockMatch match = {0, false, FeedKeyword::Update};
        bool careful = true;
        if (line_start) {
            take_lines(s);
            if (s.state != block) break;  // it closed the block
        }
        if (s.fill - s.pos > kWindowReach) {
            const unsigned char *p = s.buffer + s.pos;
            bool long_blanks = false;
            if (line_start) {
                for (uint8_t pattern : table.starts[*p]) {
                    if (pattern < kKeywordCount && letters_at(p, kColonPatterns.of[pattern]) != 0) {
                        match = {kKeywords[pattern].length + 1, false, static_cast<FeedKeyword>(pattern)};
                        break;
                    }
                }
                if (!match.length) match = match_wide(p, table, &long_blanks);
                if (!match.length && !long_blanks) {
                    line_start = *p == '\n';
                    s.pos++;
                    continue;
                }
            } else {
                s.pos += find_in_window(p, table, &match, &long_blanks);
                if (!match.length && !long_blanks) continue;
            }
            careful = long_blanks;
        }
        if (careful) {
            skip_plain(s, table.filter);
            if (s.pos == s.fill) {
                if (!refill(s)) return false;
                continue;
            }
            bool unsure = false;
            match = match_in_buffer(s.buffer + s.pos, s.buffer + s.fill, !s.ended, table, &unsure);
            if (unsure) match = match_reading_on(s, table);
        }
        if (match.length == 0) {
            s.pos++;
            continue;
        }
        if (match.length > kTokenMax) return false;
        report_match(s, match.closes ? FeedMatch::BlockEnd : FeedMatch::Keyword, match.length);
        s.pos += match.length;
        if (match.closes) {
            act(s, block == State::OptionsBlock ? s.actions->apply_staged_options : s.actions->commit_staged_hint);
            s.state = State::Outside;
            break;
        }
        s.pending = match.keyword;
        s.block = block;
        const unsigned char *start = s.buffer + s.pos;
        const unsigned char *newline = find_newline(start, s.buffer + s.fill);
        if (!newline) {
            s.state = State::Value;  // to be read on
            break;
        }
        const size_t length = static_cast<size_t>(newline - start) + 1;
        if (length > kTokenMax) return false;
        store_value(s, length);
        line_start = true;
    }
    return true;
}

template bool scan_block<State::OptionsBlock>(Scanner &s);
template bool scan_block<State::HintBlock>(Scanner &s);

}  // namespace feed_scanner
