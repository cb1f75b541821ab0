#include "feed/feed_scanner.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>  // where every x86-64 build has it: sixteen positions at a time
#endif

namespace {

constexpr size_t kReadBytes = 8192;         // the most one fread asks for
constexpr size_t kInitialCapacity = 16384;  // a pending match plus one whole read
constexpr size_t kEndMarkers = 2;           // zero bytes behind the data: every skip loop ends there
constexpr size_t kTokenMax = 8191;          // the token buffer's characters, terminator not counted
constexpr size_t kEchoStage = 512;          // echo bytes gathered before one fwrite

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kEndOfText = 0x1A;  // the input ends where this stands

enum class State : uint8_t { Outside, Comment, OptionsBlock, HintBlock, Value };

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

// Which bytes may begin a pattern, tested in pairs: a byte is passed over
// unless it and the byte after it are the first two of some pattern. Bit i
// of first[c] stands for the i-th distinct first byte; second[d] holds that
// bit when d may follow it. The zero byte pairs with anything, and the two
// zero end markers pair with each other, so every skip loop stops at a
// candidate for the last byte of the data or at the end.
struct PairFilter {
    uint16_t first[256];
    uint16_t second[256];
    unsigned used;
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

constexpr PairFilter outside_filter() {
    PairFilter filter = {};
    add_pair(filter, '\n', -1);  // echoed on its own
    add_pair(filter, '/', '/');
    add_pair(filter, '*', '/');
    add_pair(filter, 'O', 'P');
    add_pair(filter, 'o', 'p');
    add_pair(filter, 'H', 'I');
    add_pair(filter, 'h', 'i');
    add_end_of_data(filter);
    return filter;
}

// What may begin at a byte of a block: the letters of a keyword or of the
// end marker's first word. Patterns 0..15 are the keywords.
constexpr size_t kEndUpper = kKeywordCount;      // "END"
constexpr size_t kEndLower = kKeywordCount + 1;  // "end"
constexpr size_t kNever = kKeywordCount + 2;     // matches nothing: an empty slot
constexpr size_t kPatternCount = kKeywordCount + 3;
constexpr size_t kSlots = 3;  // "update", "url", "usedefaults"; "end" and "end"

constexpr const char *pattern_text(size_t pattern) {
    return pattern < kKeywordCount ? kKeywords[pattern].text
           : pattern == kEndUpper  ? "END"
           : pattern == kEndLower  ? "end"
                                   : "";
}

constexpr size_t pattern_length(size_t pattern) {
    return pattern < kKeywordCount ? kKeywords[pattern].length : pattern == kNever ? 0 : 3;
}

constexpr size_t kMaxPairs = 16;

struct BlockTable {
    PairFilter filter;
    // The same pairs as a list, for testing many positions at once.
    unsigned char pair_first[kMaxPairs];
    unsigned char pair_second[kMaxPairs];
    size_t pairs;
    uint8_t starts[256][kSlots];  // patterns by first byte, kNever in the empty slots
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
    uint8_t &kind = pattern < kKeywordCount ? table.keyword_slots[first] : table.marker_slots[first];
    kind = static_cast<uint8_t>(kind | 1u << slot);
    const unsigned char second = static_cast<unsigned char>(pattern_text(pattern)[1]);
    add_pair(table.filter, first, second);
    for (size_t i = 0; i < table.pairs; i++)
        if (table.pair_first[i] == first && table.pair_second[i] == second) return;
    table.pair_first[table.pairs] = first;  // past kMaxPairs: not a constant
    table.pair_second[table.pairs] = second;
    table.pairs++;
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

constexpr PairFilter kOutsideFilter = outside_filter();
constexpr BlockTable kOptionsTable = block_table(State::OptionsBlock, "OPTIONS", "options", 7);
constexpr BlockTable kHintTable = block_table(State::HintBlock, "HINT", "hint", 4);
static_assert(kOptionsTable.filter.used <= 16 && kHintTable.filter.used <= 16, "first bytes fit the pair bits");

// A pattern's letters, tested in two masked 8-byte steps when that much data
// is at hand, so that every pattern that may begin at a byte is tried
// without a branch.
constexpr size_t kPatternBytes = 16;

struct LetterPattern {
    unsigned char bytes[kPatternBytes];
    unsigned char mask[kPatternBytes];
};

struct LetterPatterns {
    LetterPattern of[kPatternCount];
};

constexpr LetterPatterns letter_patterns() {
    LetterPatterns patterns = {};
    for (size_t i = 0; i < kPatternCount; i++) {
        for (size_t j = 0; j < pattern_length(i); j++) {
            patterns.of[i].bytes[j] = static_cast<unsigned char>(pattern_text(i)[j]);
            patterns.of[i].mask[j] = 0xFF;
        }
    }
    patterns.of[kNever].bytes[0] = 1;  // under an empty mask
    return patterns;
}

constexpr LetterPatterns kLetterPatterns = letter_patterns();
static_assert(11 <= kPatternBytes, "the longest keyword fits a pattern");

// A keyword and its colon right behind it, the common case, in one test.
struct ColonPatterns {
    LetterPattern of[kKeywordCount];
};

constexpr ColonPatterns colon_patterns() {
    ColonPatterns patterns = {};
    for (size_t i = 0; i < kKeywordCount; i++) {
        for (size_t j = 0; j <= kKeywords[i].length; j++) {
            patterns.of[i].bytes[j] = static_cast<unsigned char>(j < kKeywords[i].length ? kKeywords[i].text[j] : ':');
            patterns.of[i].mask[j] = 0xFF;
        }
    }
    return patterns;
}

constexpr ColonPatterns kColonPatterns = colon_patterns();
static_assert(11 + 1 <= kPatternBytes, "the longest keyword and its colon fit a pattern");

inline uint64_t load8(const unsigned char *bytes) {
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
    return word;
}

// t has kPatternBytes readable bytes.
inline bool letters_at(const unsigned char *t, const LetterPattern &pattern) {
    return ((load8(t) & load8(pattern.mask)) == load8(pattern.bytes)) &
           ((load8(t + 8) & load8(pattern.mask + 8)) == load8(pattern.bytes + 8));
}

inline bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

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
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    // The high bit of every zero byte, exactly.
    auto zero_bytes = [](uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); };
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

struct Scanner {
    FILE *input;
    FILE *echo;
    const FeedActions *actions;
    void *context;
    // Data lives in buffer[0, fill); buffer[fill] and the byte after it are
    // zero. Everything before pos is consumed; a pending match starts at pos.
    unsigned char *buffer;
    size_t capacity;  // data bytes, the end markers not counted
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
    // Where one stands, more usually follow (CRLF lines): copy on without
    // a branch per byte, eight bytes loaded ahead of the stores.
    const unsigned char *in = out + 1;
    const unsigned char *end = data + length;
#if defined(__SSE2__)
    // Runs without one go through whole.
    const __m128i returns = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
    for (; end - in >= 16; in += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        if (!_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, returns))) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), chunk);
            out += 16;
            continue;
        }
        unsigned char bytes[16];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), chunk);
        for (unsigned char c : bytes) {
            *out = c;
            out += c != kCarriageReturn;
        }
    }
#endif
    for (; end - in >= 8; in += 8) {
        unsigned char bytes[8];
        memcpy(bytes, in, 8);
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

// Doubles the buffer, keeping the data from pos on.
bool grow(Scanner &s) {
    if (s.capacity > (SIZE_MAX - kEndMarkers) / 2) return false;
    const size_t capacity = s.capacity * 2;
    unsigned char *buffer = static_cast<unsigned char *>(platform().allocate_buffer(capacity + kEndMarkers));
    if (!buffer) return false;
    memcpy(buffer, s.buffer + s.pos, s.fill - s.pos);
    platform().release_buffer(s.buffer);
    s.buffer = buffer;
    s.capacity = capacity;
    s.fill -= s.pos;
    s.pos = 0;
    return true;
}

// Reads more input behind the data, keeping everything from pos on; offsets
// from pos stay valid, pointers into the buffer do not. False when nothing
// more is to come: end of file, 0x1A, a read error, or no memory to grow.
bool refill(Scanner &s) {
    while (!s.ended) {
        if (s.pos == s.fill) {
            s.pos = s.fill = 0;
        } else if (s.capacity - s.fill < kReadBytes && s.pos > 0) {
            memmove(s.buffer, s.buffer + s.pos, s.fill - s.pos);
            s.fill -= s.pos;
            s.pos = 0;
        }
        // Only a pending match that fills the whole buffer makes it grow.
        if (s.fill == s.capacity && !grow(s)) {
            s.ended = true;
            break;
        }
        const size_t room = s.capacity - s.fill;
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
// on as far as they go.
size_t skip_blanks(Scanner &s, size_t offset) {
    for (;;) {
        const unsigned char *t = s.buffer + s.pos;
        while (is_blank(t[offset])) offset++;  // the end marker is no blank
        if (s.pos + offset < s.fill || !refill(s)) return offset;
    }
}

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

// Echo gathered so far goes out before an action, so that an action writing
// to the same stream keeps the order.
void act(Scanner &s, void (*action)(void *context)) {
    if (s.echo) flush_echo(s);
    action(s.context);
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

bool scan_outside(Scanner &s) {
    while (s.state == State::Outside) {
        skip_plain(s, kOutsideFilter);
        if (s.pos == s.fill) {
            if (!refill(s)) return false;
            continue;
        }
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

struct BlockMatch {
    size_t length;  // 0: no pattern but the one-byte skip matches
    bool closes;
    FeedKeyword keyword;
};

// The longest of the block's patterns at t, read from the data up to limit
// (where the zero end markers stand) without reading on. No keyword is a
// prefix of another, so at most one keyword and the end marker compete.
// Sets unsure when a pattern still open runs into limit and more may come.
inline BlockMatch match_in_buffer(const unsigned char *t, const unsigned char *limit, bool more,
                                  const BlockTable &table, bool *unsure) {
    BlockMatch best = {0, false, FeedKeyword::Update};
    const uint8_t *slots = table.starts[*t];
    unsigned letters = 0;  // bit k: the letters of slot k are there
    if (static_cast<size_t>(limit - t) >= kPatternBytes) {
        letters = static_cast<unsigned>(letters_at(t, kLetterPatterns.of[slots[0]])) |
                  static_cast<unsigned>(letters_at(t, kLetterPatterns.of[slots[1]])) << 1 |
                  static_cast<unsigned>(letters_at(t, kLetterPatterns.of[slots[2]])) << 2;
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

constexpr size_t kWindow = 64;  // positions tested together, one bit each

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

// Bit k: the bytes w[k] and w[k + 1] begin some pattern of the block.
inline uint64_t window_candidates(const unsigned char *w, const BlockTable &table) {
    uint64_t candidates = 0;
#if defined(__SSE2__)
    for (size_t chunk = 0; chunk < kWindow; chunk += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + chunk));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + chunk + 1));
        __m128i found = _mm_setzero_si128();
        for (size_t i = 0; i < table.pairs; i++) {
            const __m128i first = _mm_cmpeq_epi8(here, _mm_set1_epi8(static_cast<char>(table.pair_first[i])));
            const __m128i second = _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(table.pair_second[i])));
            found = _mm_or_si128(found, _mm_and_si128(first, second));
        }
        candidates |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << chunk;
    }
#else
    unsigned char flags[kWindow];
    for (size_t k = 0; k < kWindow; k++) flags[k] = (table.filter.first[w[k]] & table.filter.second[w[k + 1]]) != 0;
    for (size_t k = 0; k < kWindow; k += 8) candidates |= pack_flags(flags + k) << k;
#endif
    return candidates;
}

// Room that the window search reads at most past its first byte.
constexpr size_t kWideReach = 32;  // letters (16) and up to 8 blanks and an 8-byte word after them
constexpr size_t kWindowReach = 1 + kWindow + kWideReach;

// match_in_buffer for a t with kWideReach bytes of data behind it, with few
// branches. long_blanks: 8 or more blanks follow the letters, so the careful
// path decides.
inline BlockMatch match_wide(const unsigned char *t, const BlockTable &table, bool *long_blanks) {
    static constexpr uint8_t kFirstSlot[8] = {0, 0, 1, 0, 2, 0, 1, 0};  // lowest set bit of 0..7
    static constexpr uint8_t kLengths[kPatternCount] = {6, 8, 3, 3, 9, 8, 4, 11, 6, 8, 2, 5, 5, 3, 5, 3, 3, 3, 0};
    const unsigned char first = *t;
    const uint8_t *slots = table.starts[first];
    const unsigned letters = static_cast<unsigned>(letters_at(t, kLetterPatterns.of[slots[0]])) |
                             static_cast<unsigned>(letters_at(t, kLetterPatterns.of[slots[1]])) << 1 |
                             static_cast<unsigned>(letters_at(t, kLetterPatterns.of[slots[2]])) << 2;
    // Patterns whose letters are all there have the same length: one keyword
    // at most, and beside it only the end marker's "end", as long as "end".
    // Keywords take the lower slots, so the lowest one names the keyword.
    const size_t pattern = slots[kFirstSlot[letters]];
    const size_t length = kLengths[pattern];
    bool all8 = false;
    const size_t blanks = leading_blanks(t + length, &all8);
    const unsigned char *r = t + length + blanks;
    const uint64_t word = load8(r) & load8(table.word_mask);
    const bool word_follows = (word == load8(table.word_bytes_upper)) | (word == load8(table.word_bytes_lower));
    const bool keyword = ((letters & table.keyword_slots[first]) != 0) & (*r == ':');
    const bool marker = ((letters & table.marker_slots[first]) != 0) & word_follows;
    *long_blanks = (letters != 0) & all8;
    const size_t matched = keyword ? length + blanks + 1 : marker ? length + blanks + table.word_length : 0;
    return {*long_blanks ? 0 : matched, marker, static_cast<FeedKeyword>(pattern < kKeywordCount ? pattern : 0)};
}

// The first of the kWindow positions from w on where a pattern matches, or
// kWindow. The pair filter and the letters are tested for all positions
// first, so that only a byte whose letters are complete costs a branch.
inline size_t find_in_window(const unsigned char *w, const BlockTable &table, BlockMatch *match, bool *long_blanks) {
    uint64_t candidates = window_candidates(w, table);
    uint64_t complete = 0;
    while (candidates) {
        const unsigned k = lowest_bit(candidates);
        candidates &= candidates - 1;
        // The first eight letters are enough to pass a position on.
        const uint8_t *slots = table.starts[w[k]];
        const uint64_t here = load8(w + k);
        const LetterPattern *patterns = kLetterPatterns.of;
        const bool any = ((here & load8(patterns[slots[0]].mask)) == load8(patterns[slots[0]].bytes)) |
                         ((here & load8(patterns[slots[1]].mask)) == load8(patterns[slots[1]].bytes)) |
                         ((here & load8(patterns[slots[2]].mask)) == load8(patterns[slots[2]].bytes));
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

// The same, reading on as the patterns need: for matches that run into the
// end of the buffered data.
BlockMatch match_reading_on(Scanner &s, const BlockTable &table) {
    BlockMatch best = {0, false, FeedKeyword::Update};
    for (uint8_t pattern : table.starts[s.buffer[s.pos]]) {
        if (pattern == kNever || !spelt_at(s, 0, pattern_text(pattern), pattern_length(pattern))) continue;
        const size_t after = skip_blanks(s, pattern_length(pattern));
        BlockMatch found = {0, false, FeedKeyword::Update};
        if (pattern < kKeywordCount) {
            if (ahead(s, after + 1) > after && s.buffer[s.pos + after] == ':')
                found = {after + 1, false, static_cast<FeedKeyword>(pattern)};
        } else if (word_at(s, after, table.word_upper, table.word_lower, table.word_length)) {
            found = {after + table.word_length, true, FeedKeyword::Update};
        }
        if (found.length > best.length) best = found;
    }
    return best;
}

// Hands over the value line of length bytes that starts at pos.
void store_value(Scanner &s, size_t length) {
    if (s.echo) flush_echo(s);
    // In place, terminated for the call only; the end markers keep
    // buffer[pos + length] inside the allocation. The terminator goes in and
    // out with the 8-byte stores that the next line's first test loads
    // again, which the processor then forwards without a stall.
    unsigned char *text = s.buffer + s.pos;
    unsigned char *after = text + length;
    if (s.fill - s.pos - length >= 8) {
        unsigned char saved[8];
        unsigned char cut[8];
        memcpy(saved, after, 8);
        memcpy(cut, saved, 8);
        cut[0] = 0;
        memcpy(after, cut, 8);
        s.actions->store_feed_value(s.context, s.pending, reinterpret_cast<const char *>(text), length);
        memcpy(after, saved, 8);
    } else {
        const unsigned char saved = *after;
        *after = 0;
        s.actions->store_feed_value(s.context, s.pending, reinterpret_cast<const char *>(text), length);
        *after = saved;
    }
    s.pos += length;
}

// A block with the value lines inside it: the common path never goes back
// to the state dispatch.
bool scan_block(Scanner &s) {
    const State block = s.state;
    const BlockTable &table = block == State::OptionsBlock ? kOptionsTable : kHintTable;
    bool line_start = true;  // where a keyword mostly stands
    while (s.state == block) {
        BlockMatch match = {0, false, FeedKeyword::Update};
        bool careful = true;
        if (s.fill - s.pos >= kWindowReach) {
            const unsigned char *p = s.buffer + s.pos;
            bool long_blanks = false;
            if (line_start) {
                for (uint8_t pattern : table.starts[*p]) {
                    if (pattern < kKeywordCount && letters_at(p, kColonPatterns.of[pattern])) {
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
                // Elsewhere the next window of positions is searched as a whole.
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
        s.pos += match.length;
        if (match.closes) {
            act(s, block == State::OptionsBlock ? s.actions->apply_staged_options : s.actions->commit_staged_hint);
            s.state = State::Outside;
            break;
        }
        s.pending = match.keyword;
        s.block = block;
        const unsigned char *start = s.buffer + s.pos;
        const void *newline = memchr(start, '\n', s.fill - s.pos);
        if (!newline) {
            s.state = State::Value;  // to be read on
            break;
        }
        const size_t length = static_cast<size_t>(static_cast<const unsigned char *>(newline) - start) + 1;
        if (length > kTokenMax) return false;
        store_value(s, length);
        line_start = true;
    }
    return true;
}

bool scan_value(Scanner &s) {
    size_t searched = 0;  // bytes from pos on known to hold no newline
    size_t length = 0;
    for (;;) {
        const unsigned char *start = s.buffer + s.pos;
        if (const void *newline = memchr(start + searched, '\n', s.fill - s.pos - searched)) {
            length = static_cast<size_t>(static_cast<const unsigned char *>(newline) - start) + 1;
            break;
        }
        searched = s.fill - s.pos;
        if (!refill(s)) {
            // No newline will come, so the value pattern fails at every
            // remaining position: each byte goes to the echo in turn.
            echo_run(s, s.buffer + s.pos, s.fill - s.pos);
            s.pos = s.fill;
            return false;
        }
    }
    if (length > kTokenMax) return false;
    store_value(s, length);
    s.state = s.block;
    return true;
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
    s.buffer = static_cast<unsigned char *>(platform().allocate_buffer(kInitialCapacity + kEndMarkers));
    if (!s.buffer) return;
    s.capacity = kInitialCapacity;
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
        case State::HintBlock:
            going = scan_block(s);
            break;
        case State::Value:
            going = scan_value(s);
            break;
        }
    }
    if (s.echo) flush_echo(s);
    platform().release_buffer(s.buffer);
}
