// What may begin a match in each of the feed scanner's states: the
// keywords and block words, as tables built at compile time, and the pair
// filter that passes over the bytes where none of them can begin.
#ifndef VELMORA_FEED_PATTERNS_H
#define VELMORA_FEED_PATTERNS_H

#include <cstddef>
#include <cstdint>

#include "feed/feed_scanner.h"

namespace feed_scanner {

// Where the scanner stands; the blocks are also where a keyword belongs.
enum class State : uint8_t { Outside, Comment, OptionsBlock, HintBlock, Value };

struct Spelling {
    const char *text;
    size_t length;
    State block;
};

// In FeedKeyword order.
inline constexpr Spelling kKeywords[] = {
    {"update", 6, State::OptionsBlock},    {"gethints", 8, State::OptionsBlock},
    {"cgi", 3, State::OptionsBlock},       {"url", 3, State::OptionsBlock},
    {"backupurl", 9, State::OptionsBlock}, {"attempts", 8, State::OptionsBlock},
    {"date", 4, State::OptionsBlock},      {"usedefaults", 11, State::OptionsBlock},
    {"random", 6, State::OptionsBlock},    {"referrer", 8, State::OptionsBlock},
    {"id", 2, State::HintBlock},           {"line1", 5, State::HintBlock},
    {"line2", 5, State::HintBlock},        {"url", 3, State::HintBlock},
    {"start", 5, State::HintBlock},        {"end", 3, State::HintBlock},
};
constexpr size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
static_assert(kKeywordCount == static_cast<size_t>(FeedKeyword::End) + 1, "one spelling per keyword");

// What may begin at a byte of a block: the letters of a keyword (patterns
// 0..15) or of the end marker's first word.
constexpr size_t kEndUpper = kKeywordCount;      // "END"
constexpr size_t kEndLower = kKeywordCount + 1;  // "end"
constexpr size_t kNever = kKeywordCount + 2;     // matches nothing: an empty slot
constexpr size_t kPatternCount = kKeywordCount + 3;
constexpr size_t kSlots = 3;  // "update", "url" and "usedefaults" share their first byte

constexpr const char *pattern_text(size_t pattern) {
    return pattern < kKeywordCount ? kKeywords[pattern].text
           : pattern == kEndUpper  ? "END"
           : pattern == kEndLower  ? "end"
                                   : "";
}

constexpr size_t pattern_length(size_t pattern) {
    return pattern < kKeywordCount ? kKeywords[pattern].length : pattern == kNever ? 0 : 3;
}

// Bytes that may begin a pattern, tested in pairs: a byte is passed over
// unless it and the byte after it are the first two of some pattern. Bit i
// of first[c] stands for the i-th distinct first byte; second[d] holds that
// bit when d may follow it. The zero byte pairs with anything and the zero
// end markers with each other, so a skip loop stops at a candidate for the
// last byte of the data or at the end of the data.
struct PairFilter {
    uint16_t first[256];
    uint16_t second[256];
    unsigned used;
};

// The same pairs as a list, for testing many positions in one step; alone:
// a byte that counts whatever follows it.
constexpr size_t kMaxPairs = 16;

struct PairList {
    unsigned char first[kMaxPairs];
    unsigned char second[kMaxPairs];
    size_t count;
    bool has_alone;
    unsigned char alone;
};

constexpr void add_pair(PairFilter &filter, unsigned char first, int second) {  // second < 0: any byte
    if (!filter.first[first]) filter.first[first] = static_cast<uint16_t>(1u << filter.used++);
    for (int next = 0; next < 256; next++)
        if (second < 0 || next == second)
            filter.second[next] = static_cast<uint16_t>(filter.second[next] | filter.first[first]);
}

constexpr void add_end_of_data(PairFilter &filter) {
    add_pair(filter, 0, -1);
    filter.second[0] = 0xFFFF;
}

constexpr void add_listed_pair(PairList &list, unsigned char first, unsigned char second) {
    for (size_t i = 0; i < list.count; i++)
        if (list.first[i] == first && list.second[i] == second) return;
    list.first[list.count] = first;  // past kMaxPairs: not a constant
    list.second[list.count] = second;
    list.count++;
}

struct OutsideTable {
    PairFilter filter;
    PairList pairs;
};

constexpr OutsideTable outside_table() {
    OutsideTable table = {};
    add_pair(table.filter, '\n', -1);  // echoed on its own
    table.pairs.has_alone = true;
    table.pairs.alone = '\n';
    const char *const words[] = {"//", "*/", "OPTIONS", "options", "HINT", "hint"};
    for (const char *word : words) {
        const unsigned char first = static_cast<unsigned char>(word[0]);
        const unsigned char second = static_cast<unsigned char>(word[1]);
        add_pair(table.filter, first, second);
        add_listed_pair(table.pairs, first, second);
    }
    add_end_of_data(table.filter);
    return table;
}

struct BlockTable {
    PairFilter filter;
    PairList pairs;
    uint8_t starts[256][kSlots];  // patterns by first byte, keywords first, kNever in the empty slots
    uint8_t lengths[256][kSlots];  // their lengths
    uint8_t keyword_slots[256];   // bit k: starts[c][k] is a keyword
    uint8_t marker_slots[256];    // bit k: starts[c][k] is the end marker's first word
    const char *word_upper;       // the block word of the end marker
    const char *word_lower;
    size_t word_length;
    unsigned char word_bytes_upper[8];  // the same for a masked 8-byte test
    unsigned char word_bytes_lower[8];
    unsigned char word_mask[8];
};

constexpr void add_start(BlockTable &table, size_t pattern) {
    const unsigned char first = static_cast<unsigned char>(pattern_text(pattern)[0]);
    size_t slot = 0;
    while (table.starts[first][slot] != kNever) slot++;  // past the last slot: not a constant
    table.starts[first][slot] = static_cast<uint8_t>(pattern);
    table.lengths[first][slot] = static_cast<uint8_t>(pattern_length(pattern));
    uint8_t &kind = pattern < kKeywordCount ? table.keyword_slots[first] : table.marker_slots[first];
    kind = static_cast<uint8_t>(kind | 1u << slot);
    const unsigned char second = static_cast<unsigned char>(pattern_text(pattern)[1]);
    add_pair(table.filter, first, second);
    add_listed_pair(table.pairs, first, second);
}

constexpr BlockTable block_table(State block, const char *upper, const char *lower, size_t length) {
    BlockTable table = {};
    for (auto &slots : table.starts)
        for (uint8_t &slot : slots) slot = kNever;
    for (size_t i = 0; i < kKeywordCount; i++)
        if (kKeywords[i].block == block) add_start(table, i);
    add_start(table, kEndUpper);
    add_start(table, kEndLower);
    add_end_of_data(table.filter);
    table.word_upper = upper;
    table.word_lower = lower;
    table.word_length = length;
    for (size_t i = 0; i < length; i++) {
        table.word_bytes_upper[i] = static_cast<unsigned char>(upper[i]);
        table.word_bytes_lower[i] = static_cast<unsigned char>(lower[i]);
        table.word_mask[i] = 0xFF;
    }
    return table;
}

// Two patterns of a block can both have their letters at a position only
// if one spells the start of the other; the fast path takes them to be
// equally long then.
constexpr bool letters_fix_length(const BlockTable &table) {
    for (const auto &slots : table.starts) {
        for (size_t a = 0; a < kSlots; a++) {
            for (size_t b = 0; b < kSlots; b++) {
                const size_t shorter = pattern_length(slots[a]) < pattern_length(slots[b]) ? slots[a] : slots[b];
                const size_t longer = shorter == slots[a] ? slots[b] : slots[a];
                if (shorter == kNever) continue;
                bool prefix = true;
                for (size_t i = 0; i < pattern_length(shorter); i++)
                    prefix = prefix && pattern_text(shorter)[i] == pattern_text(longer)[i];
                if (prefix && pattern_length(shorter) != pattern_length(longer)) return false;
            }
        }
    }
    return true;
}

constexpr bool in_block(const BlockTable &table, size_t pattern) {
    for (uint8_t slot : table.starts[static_cast<unsigned char>(pattern_text(pattern)[0])])
        if (slot == pattern) return true;
    return false;
}

// A pattern whose letters end another's runs over the same blanks to the
// same byte; of the same kind, it fails there when the other fails. (One
// that ends earlier inside the letters fails on the letter after it: no
// letters hold a colon or a block word.)
constexpr bool endings_agree(const BlockTable &table) {
    for (size_t a = 0; a < kNever; a++) {
        for (size_t b = 0; b < kNever; b++) {
            const size_t la = pattern_length(a), lb = pattern_length(b);
            if (!in_block(table, a) || !in_block(table, b) || lb >= la) continue;
            bool ends = true;
            for (size_t i = 0; i < lb; i++) ends = ends && pattern_text(a)[la - lb + i] == pattern_text(b)[i];
            if (ends && (a < kKeywordCount) != (b < kKeywordCount)) return false;
        }
    }
    return true;
}

inline constexpr OutsideTable kOutsideTable = outside_table();
inline constexpr BlockTable kOptionsTable = block_table(State::OptionsBlock, "OPTIONS", "options", 7);
inline constexpr BlockTable kHintTable = block_table(State::HintBlock, "HINT", "hint", 4);
static_assert(kOptionsTable.filter.used <= 16 && kHintTable.filter.used <= 16, "first bytes fit the pair bits");
static_assert(letters_fix_length(kOptionsTable) && letters_fix_length(kHintTable), "no keyword begins another");
static_assert(endings_agree(kOptionsTable) && endings_agree(kHintTable), "a pattern that ends another is of its kind");

// A pattern's letters as bytes under a mask, tested in two 8-byte steps.
constexpr size_t kPatternBytes = 16;

struct LetterPattern {
    unsigned char bytes[kPatternBytes];
    unsigned char mask[kPatternBytes];
};

struct LetterPatterns {
    LetterPattern of[kPatternCount];
};

// colon: with the keyword's colon right behind its letters, the common case.
constexpr LetterPatterns letter_patterns(bool colon) {
    LetterPatterns patterns = {};
    for (size_t i = 0; i < kPatternCount; i++) {
        const size_t length = pattern_length(i);
        for (size_t j = 0; j < length; j++) {
            patterns.of[i].bytes[j] = static_cast<unsigned char>(pattern_text(i)[j]);
            patterns.of[i].mask[j] = 0xFF;
        }
        if (colon && i < kKeywordCount) {
            patterns.of[i].bytes[length] = ':';
            patterns.of[i].mask[length] = 0xFF;
        }
    }
    patterns.of[kNever].bytes[0] = 1;  // under an empty mask
    return patterns;
}

inline constexpr LetterPatterns kLetterPatterns = letter_patterns(false);
inline constexpr LetterPatterns kColonPatterns = letter_patterns(true);
static_assert(11 + 1 <= kPatternBytes, "the longest keyword and its colon fit a pattern");

// The keywords among a block's patterns by first byte, kNever in the other
// slots, and whether any keyword with its colon runs past 8 bytes.
struct ColonTable {
    uint8_t starts[256][kSlots];
    bool long_keywords;
};

constexpr ColonTable colon_table(const BlockTable &table) {
    ColonTable colon = {};
    for (size_t c = 0; c < 256; c++) {
        for (size_t k = 0; k < kSlots; k++) {
            const size_t pattern = table.starts[c][k];
            const bool keyword = pattern < kKeywordCount;
            colon.starts[c][k] = static_cast<uint8_t>(keyword ? pattern : kNever);
            if (keyword && kKeywords[pattern].length + 1 > 8) colon.long_keywords = true;
        }
    }
    return colon;
}

inline constexpr ColonTable kOptionsColons = colon_table(kOptionsTable);
inline constexpr ColonTable kHintColons = colon_table(kHintTable);

}  // namespace feed_scanner

#endif  // VELMORA_FEED_PATTERNS_H
