#include "feed/feed_scanner.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

// VELMORA_FEED_PORTABLE takes the path of builds without SSE2 (the i686
// DLL) on any machine, so that its tests run everywhere.
#if defined(__SSE2__) && !defined(VELMORA_FEED_PORTABLE)
#define VELMORA_FEED_SSE2 1
#include <emmintrin.h>  // every x86-64 build: sixteen positions in one step
#endif

// How it goes fast: most positions cannot begin any pattern, and a position
// can only begin one if it and the next byte are the first two letters of
// some pattern (the pair filter). Away from the edge of the buffered data,
// 64 positions are tested at once and only those whose letters are complete
// get a branch of their own; near the edge, and for long runs of blanks, a
// careful path reads on byte by byte. Value lines and comments go by memchr.
// Most of a feed, though, is lines of a few kinds (keyword, colon, value;
// block words; comments; empty lines): away from the edge these are taken
// a line at a time, each classified by its first bytes, with the newlines
// of 64 bytes found at once (take_lines).

namespace {

constexpr size_t kReadBytes = 8192;          // the most one fread asks for
constexpr size_t kCapacity = 16384;          // data bytes: a pending match plus a read behind it
constexpr size_t kEndMarkers = 2;            // zero bytes behind the data: every skip loop ends there
constexpr size_t kTokenMax = kFeedTokenMax;  // the token buffer's characters, terminator not counted
constexpr size_t kEchoStage = 512;           // echo bytes gathered before one fwrite

// The most a pending match holds from its start: a value line reads on to
// one byte past the limit, and letters with blanks to the limit and a
// block word (7) behind them. Whatever the feed, a read always finds room.
constexpr size_t kPendingMost = kTokenMax + 7;
static_assert(kPendingMost < kCapacity, "no pending match fills the buffer");

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kEndOfText = 0x1A;  // the input ends where this stands

enum class State : uint8_t { Outside, Comment, OptionsBlock, HintBlock, Value };

// --- patterns ----------------------------------------------------------

struct Spelling {
    const char *text;
    size_t length;
    State block;
};

// In FeedKeyword order.
constexpr Spelling kKeywords[] = {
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

constexpr OutsideTable kOutsideTable = outside_table();
constexpr BlockTable kOptionsTable = block_table(State::OptionsBlock, "OPTIONS", "options", 7);
constexpr BlockTable kHintTable = block_table(State::HintBlock, "HINT", "hint", 4);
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

constexpr LetterPatterns kLetterPatterns = letter_patterns(false);
constexpr LetterPatterns kColonPatterns = letter_patterns(true);
static_assert(11 + 1 <= kPatternBytes, "the longest keyword and its colon fit a pattern");

// --- bytes in words ----------------------------------------------------

inline uint64_t load8(const unsigned char *bytes) {
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
    return word;
}

// t has kPatternBytes readable bytes.
inline unsigned letters_at(const unsigned char *t, const LetterPattern &pattern) {
    return static_cast<unsigned>((load8(t) & load8(pattern.mask)) == load8(pattern.bytes)) &
           static_cast<unsigned>((load8(t + 8) & load8(pattern.mask + 8)) == load8(pattern.bytes + 8));
}

// 1 when the first eight bytes at t fit the pattern: enough to pass t on.
inline unsigned letters_start_at(uint64_t here, const LetterPattern &pattern) {
    return static_cast<unsigned>((here & load8(pattern.mask)) == load8(pattern.bytes));
}

inline bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// The high bit of every zero byte of v, exactly.
inline uint64_t zero_bytes(uint64_t v) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((v & kLow7) + kLow7) | v | kLow7);
}

inline unsigned lowest_bit(uint64_t bits) {  // bits != 0
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(bits));
#else
    unsigned index = 0;
    while (!(bits & 1)) {
        bits >>= 1;
        index++;
    }
    return index;
#endif
}

// Blanks at the start of the 8 bytes at q, at most 7; all8 when all eight
// are blanks (and more may follow).
inline size_t leading_blanks(const unsigned char *q, bool *all8) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t word = load8(q);
    const uint64_t others =
        ~(zero_bytes(word ^ 0x2020202020202020ull) | zero_bytes(word ^ 0x0909090909090909ull)) & kHigh;
    *all8 = others == 0;
    return lowest_bit(others | 1ull << 63) / 8;
#else
    size_t count = 0;
    while (count < 7 && is_blank(q[count])) count++;
    *all8 = count == 7 && is_blank(q[7]);
    return count;
#endif
}

constexpr size_t kWindow = 64;  // positions tested in one step, one bit each

#if !defined(VELMORA_FEED_SSE2)
// Eight flag bytes (0 or 1) as the low eight bits, the first as bit 0.
inline uint64_t pack_flags(const unsigned char *flags) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return (load8(flags) * 0x0102040810204080ull) >> 56;
#else
    uint64_t bits = 0;
    for (size_t k = 0; k < 8; k++) bits |= static_cast<uint64_t>(flags[k]) << k;
    return bits;
#endif
}
#endif

// Bit k: the pair at w[k] passes. Reads w[0..kWindow].
inline uint64_t window_candidates(const unsigned char *w, const PairFilter &filter, const PairList &pairs) {
    uint64_t candidates = 0;
#if defined(VELMORA_FEED_SSE2)
    (void)filter;
    for (size_t chunk = 0; chunk < kWindow; chunk += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + chunk));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + chunk + 1));
        __m128i found = pairs.has_alone ? _mm_cmpeq_epi8(here, _mm_set1_epi8(static_cast<char>(pairs.alone)))
                                        : _mm_setzero_si128();
        for (size_t i = 0; i < pairs.count; i++) {
            const __m128i first = _mm_cmpeq_epi8(here, _mm_set1_epi8(static_cast<char>(pairs.first[i])));
            const __m128i second = _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(pairs.second[i])));
            found = _mm_or_si128(found, _mm_and_si128(first, second));
        }
        candidates |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << chunk;
    }
#else
    (void)pairs;
    unsigned char flags[kWindow];
    for (size_t k = 0; k < kWindow; k++) flags[k] = (filter.first[w[k]] & filter.second[w[k + 1]]) != 0;
    for (size_t k = 0; k < kWindow; k += 8) candidates |= pack_flags(flags + k) << k;
#endif
    return candidates;
}

// The first newline in [q, end), or null. Value lines are short: an inline
// loop beats the call and set-up of memchr.
inline const unsigned char *find_newline(const unsigned char *q, const unsigned char *end) {
#if defined(VELMORA_FEED_SSE2)
    const __m128i newline = _mm_set1_epi8('\n');
    for (; end - q >= 16; q += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
        if (bits) return q + lowest_bit(bits);
    }
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; end - q >= 8; q += 8) {
        const uint64_t bits = zero_bytes(load8(q) ^ 0x0A0A0A0A0A0A0A0Aull);
        if (bits) return q + lowest_bit(bits) / 8;
    }
#endif
    return static_cast<const unsigned char *>(memchr(q, '\n', static_cast<size_t>(end - q)));
}

// Bit k: a newline at w[k]. Reads w[0, kWindow).
inline uint64_t newline_bits(const unsigned char *w) {
    uint64_t bits = 0;
#if defined(VELMORA_FEED_SSE2)
    const __m128i newline = _mm_set1_epi8('\n');
    for (size_t chunk = 0; chunk < kWindow; chunk += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + chunk));
        bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline))))
                << chunk;
    }
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (size_t k = 0; k < kWindow; k += 8) {
        const uint64_t flags = zero_bytes(load8(w + k) ^ 0x0A0A0A0A0A0A0A0Aull) >> 7;  // 0 or 1 per byte
        bits |= (flags * 0x0102040810204080ull) >> 56 << k;
    }
#else
    for (size_t k = 0; k < kWindow; k++) bits |= static_cast<uint64_t>(w[k] == '\n') << k;
#endif
    return bits;
}

// --- input ---------------------------------------------------------------

struct Scanner {
    FILE *input;
    FILE *echo;
    const FeedActions *actions;
    void *context;
    // Data lives in buffer[0, fill); buffer[fill] and the byte after it are
    // zero. Everything before pos is consumed; a pending match starts at pos.
    unsigned char *buffer;  // kCapacity data bytes and the end markers
    uint64_t base;          // where buffer[0] stands among the scanned bytes
    size_t pos;
    size_t fill;
    bool ended;  // nothing more will be read
    State state;
    State block;  // where Value returns to
    FeedKeyword pending;
    size_t echo_used;
    unsigned char echo_stage[kEchoStage];
};

// Drops carriage returns and cuts at the first 0x1A; returns the bytes kept.
size_t filter_input(unsigned char *data, size_t length, bool *ended) {
    if (const void *stop = memchr(data, kEndOfText, length)) {
        length = static_cast<size_t>(static_cast<const unsigned char *>(stop) - data);
        *ended = true;
    }
    unsigned char *out = static_cast<unsigned char *>(memchr(data, kCarriageReturn, length));
    if (!out) return length;
    // Where one stands, more usually follow (CRLF lines): eight bytes at a
    // time, moved whole when they hold none, else without a branch per byte.
    const unsigned char *in = out + 1;
    const unsigned char *end = data + length;
    for (; end - in >= 8; in += 8) {
        unsigned char bytes[8];
        memcpy(bytes, in, 8);
        if (!zero_bytes(load8(bytes) ^ 0x0D0D0D0D0D0D0D0Dull)) {
            memcpy(out, bytes, 8);
            out += 8;
            continue;
        }
        for (unsigned char c : bytes) {
            *out = c;
            out += c != kCarriageReturn;
        }
    }
    for (; in < end; in++) {
        const unsigned char c = *in;
        *out = c;
        out += c != kCarriageReturn;
    }
    return static_cast<size_t>(out - data);
}

// Reads more input behind the data, keeping everything from pos on; offsets
// from pos stay valid, pointers into the buffer do not. Called with at most
// kPendingMost bytes from pos on, so there is room once they are moved to
// the front. False when nothing more is to come: end of file, 0x1A or a
// read error.
bool refill(Scanner &s) {
    while (!s.ended) {
        if (s.pos == s.fill) {
            s.base += s.fill;
            s.pos = s.fill = 0;
        } else if (kCapacity - s.fill < kReadBytes && s.pos > 0) {
            s.base += s.pos;
            memmove(s.buffer, s.buffer + s.pos, s.fill - s.pos);
            s.fill -= s.pos;
            s.pos = 0;
        }
        const size_t room = kCapacity - s.fill;
        const size_t want = room < kReadBytes ? room : kReadBytes;
        unsigned char *at = s.buffer + s.fill;
        size_t got = fread(at, 1, want, s.input);
        // fread comes back short only at the end of the file or on an error.
        if (got < want && (feof(s.input) || ferror(s.input))) s.ended = true;
        got = filter_input(at, got, &s.ended);
        s.fill += got;
        s.buffer[s.fill] = 0;
        s.buffer[s.fill + 1] = 0;
        if (got > 0) return true;
    }
    return false;
}

// Bytes available from pos, at least wanted unless the input has ended.
inline size_t ahead(Scanner &s, size_t wanted) {
    while (s.fill - s.pos < wanted && refill(s)) {
    }
    return s.fill - s.pos;
}

// Words are short and mostly differ early: a loop beats a call.
inline bool spelt_at(Scanner &s, size_t offset, const char *text, size_t length) {
    if (ahead(s, offset + length) < offset + length) return false;
    const unsigned char *t = s.buffer + s.pos + offset;
    for (size_t i = 0; i < length; i++)
        if (t[i] != static_cast<unsigned char>(text[i])) return false;
    return true;
}

// A block word is all capitals or all lower case.
inline bool word_at(Scanner &s, size_t offset, const char *upper, const char *lower, size_t length) {
    return spelt_at(s, offset, upper, length) || spelt_at(s, offset, lower, length);
}

// Offset of the first byte after the blanks that begin at offset, reading
// on as far as they go, but no further than most.
size_t skip_blanks(Scanner &s, size_t offset, size_t most) {
    for (;;) {
        const unsigned char *t = s.buffer + s.pos;
        while (offset < most && is_blank(t[offset])) offset++;  // the end marker is no blank
        if (offset == most || s.pos + offset < s.fill || !refill(s)) return offset;
    }
}

// Moves pos on to the last blank of the run it stands in, reading on as far
// as the run goes and holding only that blank.
void pass_blanks(Scanner &s) {
    for (;;) {
        while (is_blank(s.buffer[s.pos + 1])) s.pos++;  // the end marker is no blank
        if (s.pos + 1 < s.fill || !refill(s)) return;
    }
}

// Moves pos on to the next byte that may begin a pattern, or to fill.
inline void skip_plain(Scanner &s, const PairFilter &filter) {
    const unsigned char *p = s.buffer + s.pos;
    unsigned bits = filter.first[p[0]];
    // Unrolled: each test reads one byte further only once the pair before
    // it has failed, so nothing past the second end marker is read.
    for (;;) {
        const unsigned char c1 = p[1];
        if (bits & filter.second[c1]) break;
        bits = filter.first[c1];
        const unsigned char c2 = p[2];
        if (bits & filter.second[c2]) {
            p += 1;
            break;
        }
        bits = filter.first[c2];
        const unsigned char c3 = p[3];
        if (bits & filter.second[c3]) {
            p += 2;
            break;
        }
        bits = filter.first[c3];
        const unsigned char c4 = p[4];
        if (bits & filter.second[c4]) {
            p += 3;
            break;
        }
        bits = filter.first[c4];
        p += 4;
    }
    s.pos = static_cast<size_t>(p - s.buffer);
}

// --- output --------------------------------------------------------------

void flush_echo(Scanner &s) {
    if (s.echo_used) fwrite(s.echo_stage, 1, s.echo_used, s.echo);
    s.echo_used = 0;
}

inline void echo_byte(Scanner &s, unsigned char c) {
    if (!s.echo) return;
    if (s.echo_used == kEchoStage) flush_echo(s);
    s.echo_stage[s.echo_used++] = c;
}

void echo_run(Scanner &s, const unsigned char *data, size_t length) {
    if (!s.echo) return;
    flush_echo(s);
    fwrite(data, 1, length, s.echo);
}

// Tells a caller that asked where a match of length bytes at pos stands.
inline void report_match(Scanner &s, FeedMatch match, size_t length) {
    if (s.actions->matched) s.actions->matched(s.context, match, s.base + s.pos, length);
}

// Echo gathered so far goes out before an action, so that an action writing
// to the same stream keeps the order.
void act(Scanner &s, void (*action)(void *context)) {
    if (s.echo) flush_echo(s);
    action(s.context);
}

// Hands over the value line of length bytes that starts at pos: in place,
// terminated for the call only; the end markers keep buffer[pos + length]
// inside the allocation. One byte in and out: a wider store would stall the
// wider loads of the next line that overlap it.
inline void store_value(Scanner &s, size_t length) {
    if (s.echo_used) flush_echo(s);
    report_match(s, FeedMatch::Value, length);
    unsigned char *text = s.buffer + s.pos;
    const unsigned char saved = text[length];
    text[length] = 0;
    s.actions->store_feed_value(s.context, s.pending, reinterpret_cast<const char *>(text), length);
    text[length] = saved;
    s.pos += length;
}

// --- outside blocks and comments -------------------------------------------

// Handles the byte at pos, which may begin a pattern of OUTSIDE.
inline void outside_at(Scanner &s) {
    switch (s.buffer[s.pos]) {
    case '\n':
        echo_byte(s, '\n');
        s.pos++;
        break;
    case '/':
        if (spelt_at(s, 0, "//", 2)) {
            s.pos += 2;
            s.state = State::Comment;
        } else {
            s.pos++;
        }
        break;
    case '*':
        s.pos += spelt_at(s, 0, "*/", 2) ? 2 : 1;
        break;
    case 'O':
    case 'o':
        if (word_at(s, 0, "OPTIONS", "options", 7)) {
            report_match(s, FeedMatch::OptionsOpen, 7);
            s.pos += 7;
            act(s, s.actions->clear_staged_options);
            s.state = State::OptionsBlock;
        } else {
            s.pos++;
        }
        break;
    case 'H':
    case 'h':
        if (word_at(s, 0, "HINT", "hint", 4)) {
            report_match(s, FeedMatch::HintOpen, 4);
            s.pos += 4;
            act(s, s.actions->clear_staged_hint);
            s.state = State::HintBlock;
        } else {
            s.pos++;
        }
        break;
    default:  // a zero byte of the data
        s.pos++;
        break;
    }
}

// Every word of OUTSIDE is at most 7 bytes: with this much data behind a
// window, no candidate in it reads on, so the buffer stays where it is.
constexpr size_t kOutsideReach = kWindow + 8;

bool take_lines(Scanner &s);

bool scan_outside(Scanner &s) {
    while (s.state == State::Outside) {
        if (s.fill - s.pos > kOutsideReach) {
            // Between blocks a newline or a word mostly comes next: the byte
            // at hand first, as that costs no window.
            const unsigned char *p = s.buffer + s.pos;
            if (kOutsideTable.filter.first[p[0]] & kOutsideTable.filter.second[p[1]]) {
                if (!take_lines(s)) outside_at(s);
                continue;
            }
            // Partial words stand close together here: one window serves all
            // of its candidates instead of being tested again after each.
            const size_t w = s.pos;
            uint64_t candidates = window_candidates(s.buffer + w, kOutsideTable.filter, kOutsideTable.pairs);
            while (candidates) {
                const size_t at = w + lowest_bit(candidates);
                candidates &= candidates - 1;
                if (at < s.pos) continue;  // inside the "*/" just taken
                s.pos = at;
                outside_at(s);
                if (s.state != State::Outside) return true;
            }
            if (s.pos < w + kWindow) s.pos = w + kWindow;
            continue;
        }
        skip_plain(s, kOutsideTable.filter);
        if (s.pos == s.fill) {
            if (!refill(s)) return false;
            continue;
        }
        outside_at(s);
    }
    return true;
}

bool scan_comment(Scanner &s) {
    for (;;) {
        const unsigned char *p = s.buffer + s.pos;
        if (const void *newline = memchr(p, '\n', s.fill - s.pos)) {
            s.pos = static_cast<size_t>(static_cast<const unsigned char *>(newline) - s.buffer) + 1;
            s.state = State::Outside;
            return true;
        }
        s.pos = s.fill;
        if (!refill(s)) return false;
    }
}

// --- blocks ----------------------------------------------------------------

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

// What match_wide reads at most from its t on: the letters (16), then up to
// 8 blanks and an 8-byte word.
constexpr size_t kWideReach = 32;
constexpr size_t kWindowReach = kWindow + kWideReach;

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

constexpr ColonTable kOptionsColons = colon_table(kOptionsTable);
constexpr ColonTable kHintColons = colon_table(kHintTable);

// A keyword and its colon at p, the common case at the start of a line:
// the keyword, its length with the colon in *key; else kNever. No other
// pattern of the block can match as far, and no keyword with its colon
// begins another, so one slot at most fits. head: the first 8 bytes at p,
// read before a terminator was stored there.
template <State block>
inline size_t colon_keyword_at(uint64_t head, const unsigned char *p, size_t *key) {
    constexpr const ColonTable &table = block == State::OptionsBlock ? kOptionsColons : kHintColons;
    const size_t first = head & 0xFF;
    for (size_t k = 0; k < kSlots; k++) {
        const LetterPattern &pattern = kColonPatterns.of[table.starts[first][k]];
        if ((head & load8(pattern.mask)) == load8(pattern.bytes) &&
            (!table.long_keywords || (load8(p + 8) & load8(pattern.mask + 8)) == load8(pattern.bytes + 8))) {
            *key = kKeywords[table.starts[first][k]].length + 1;
            return table.starts[first][k];
        }
    }
    return kNever;
}

// Eight bytes of text as load8 reads them from the data.
inline uint64_t spelling(const char (&text)[9]) { return load8(reinterpret_cast<const unsigned char *>(text)); }

// A block word at p, all capitals or all lower case, from the 8 bytes
// there: its length, else 0.
inline size_t block_word_at(uint64_t bytes, const BlockTable &table) {
    const uint64_t word = bytes & load8(table.word_mask);
    return word == load8(table.word_bytes_upper) || word == load8(table.word_bytes_lower) ? table.word_length : 0;
}

// The block's end marker in its plainest spelling, one blank between the
// words, at p: its length, else 0. Nothing else can match as far there.
inline size_t plain_end_marker_at(uint64_t head, const unsigned char *p, const BlockTable &table) {
    constexpr uint64_t kFour = 0xFFFFFFFF;
    const uint64_t end = head & kFour;
    if (end != (spelling("end \0\0\0\0") & kFour) && end != (spelling("END \0\0\0\0") & kFour)) return 0;
    const size_t word = block_word_at(load8(p + 4), table);
    return word ? 4 + word : 0;
}

// The newlines of a window of the data, found at once so that finding a
// line's end does not wait for the line before it.
struct Newlines {
    unsigned char *w;  // the window's first byte
    uint64_t bits;     // its newlines from the scan position on

    // The first newline from the scan position on, taken off; null when it
    // lies beyond the last whole window before end.
    unsigned char *take(const unsigned char *end) {
        while (!bits) {
            if (end - w < static_cast<ptrdiff_t>(2 * kWindow)) return nullptr;
            w += kWindow;
            bits = newline_bits(w);
        }
        unsigned char *newline = w + lowest_bit(bits);
        bits &= bits - 1;
        return newline;
    }
};

// What a feed mostly holds, taken line by line in whichever state: between
// blocks newlines, comments and block words; inside a block keywords with
// their colon and value line, empty lines and the plain end marker. Each
// value is handed over straight from the buffer. Stops at anything else,
// or near the end of the data, for the general paths; every step it takes
// is the longest match at its place, so it may start anywhere. True when
// it took anything.
bool take_lines(Scanner &s) {
    if (s.fill - s.pos <= kWindowReach) return false;
    const FeedActions &actions = *s.actions;
    unsigned char *const buffer = s.buffer;
    const unsigned char *const end = buffer + s.fill;
    const unsigned char *const limit = end - kWindowReach;  // a step begins before it
    const auto report = [&](FeedMatch match, const unsigned char *at, size_t length) {
        if (actions.matched) actions.matched(s.context, match, s.base + static_cast<size_t>(at - buffer), length);
    };
    unsigned char *p = buffer + s.pos;
    Newlines newlines = {p, newline_bits(p)};
    State state = s.state;
    uint64_t head = load8(p);
    // p: before limit, its first 8 bytes in head.
    for (;;) {
        unsigned char *next = nullptr;  // where the next step begins
        if ((head & 0xFF) == '\n') {  // echoed between blocks, skipped inside
            if (!newlines.take(end)) break;  // the one at p
            if (state == State::Outside) echo_byte(s, '\n');
            next = p + 1;
        } else if (state == State::Outside) {
            constexpr uint64_t kTwo = 0xFFFF, kFour = 0xFFFFFFFF;
            if ((head & kTwo) == (spelling("//\0\0\0\0\0\0") & kTwo)) {
                unsigned char *newline = newlines.take(end);  // the comment takes it
                if (!newline) break;
                next = newline + 1;
            } else if ((head & kFour) == (spelling("hint\0\0\0\0") & kFour) ||
                       (head & kFour) == (spelling("HINT\0\0\0\0") & kFour)) {
                s.state = state = State::HintBlock;
                report(FeedMatch::HintOpen, p, 4);
                act(s, actions.clear_staged_hint);
                next = p + 4;
            } else if (block_word_at(head, kOptionsTable)) {
                s.state = state = State::OptionsBlock;
                report(FeedMatch::OptionsOpen, p, 7);
                act(s, actions.clear_staged_options);
                next = p + 7;
            } else {
                break;
            }
        } else {
            const bool options = state == State::OptionsBlock;
            size_t key = 0;
            const size_t pattern = options ? colon_keyword_at<State::OptionsBlock>(head, p, &key)
                                           : colon_keyword_at<State::HintBlock>(head, p, &key);
            if (pattern == kNever) {
                const size_t marker = plain_end_marker_at(head, p, options ? kOptionsTable : kHintTable);
                if (!marker) break;
                s.state = state = State::Outside;
                report(FeedMatch::BlockEnd, p, marker);
                act(s, options ? actions.apply_staged_options : actions.commit_staged_hint);
                next = p + marker;
            } else {
                // No pattern holds a newline: the first one ends the value.
                unsigned char *newline = newlines.take(end);
                if (!newline) break;
                const unsigned char *text = p + key;
                unsigned char *after = newline + 1;
                const size_t length = static_cast<size_t>(after - text);
                if (length > kTokenMax) break;
                report(FeedMatch::Keyword, p, key);
                report(FeedMatch::Value, text, length);
                // As store_value; nothing waits for the echo inside a block.
                // The next step's bytes are read before the terminator goes
                // over the first of them.
                p = after;
                const bool more = p < limit;
                if (more) head = load8(after);
                const unsigned char saved = *after;
                *after = 0;
                actions.store_feed_value(s.context, static_cast<FeedKeyword>(pattern),
                                         reinterpret_cast<const char *>(text), length);
                *after = saved;
                if (!more) break;
                continue;
            }
        }
        p = next;
        if (p >= limit) break;
        head = load8(p);
    }
    const bool took = p != buffer + s.pos;
    s.pos = static_cast<size_t>(p - buffer);
    return took;
}

// A block with the value lines inside it: the common path never goes back
// to the state dispatch. One copy per block, so that its pairs and words
// are constants in the window tests.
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

// A value line that passes kTokenMax characters is too long whether or not
// a newline comes later, so the scan ends there without reading on.
bool scan_value(Scanner &s) {
    const size_t held = ahead(s, kTokenMax + 1);
    const unsigned char *start = s.buffer + s.pos;
    if (const void *newline = memchr(start, '\n', held < kTokenMax ? held : kTokenMax)) {
        store_value(s, static_cast<size_t>(static_cast<const unsigned char *>(newline) - start) + 1);
        s.state = s.block;
        return true;
    }
    if (held > kTokenMax) return false;
    // The input ends before a newline, so the value pattern fails at every
    // remaining position: each byte goes to the echo in turn.
    echo_run(s, start, held);
    s.pos = s.fill;
    return false;
}

}  // namespace

const char *feed_keyword_name(FeedKeyword keyword) {
    const size_t index = static_cast<size_t>(keyword);
    return index < kKeywordCount ? kKeywords[index].text : "";
}

void feed_scan(FILE *input, const FeedActions &actions, void *context, FILE *echo) {
    if (!input) return;
    Scanner s;
    s.input = input;
    s.echo = echo;
    s.actions = &actions;
    s.context = context;
    s.buffer = static_cast<unsigned char *>(platform().allocate_buffer(kCapacity + kEndMarkers));
    if (!s.buffer) return;
    s.base = 0;
    s.pos = s.fill = 0;
    s.buffer[0] = s.buffer[1] = 0;
    s.ended = false;
    s.state = State::Outside;
    s.block = State::Outside;
    s.pending = FeedKeyword::Update;
    s.echo_used = 0;

    bool going = true;
    while (going) {
        switch (s.state) {
        case State::Outside:
            going = scan_outside(s);
            break;
        case State::Comment:
            going = scan_comment(s);
            break;
        case State::OptionsBlock:
            going = scan_block<State::OptionsBlock>(s);
            break;
        case State::HintBlock:
            going = scan_block<State::HintBlock>(s);
            break;
        case State::Value:
            going = scan_value(s);
            break;
        }
    }
    if (s.echo) flush_echo(s);
    platform().release_buffer(s.buffer);
}
