// Feed scanning speed, side by side on two 64 MiB feeds made at start-up:
// plain fread in 8192-byte pieces (the ceiling); the same reads with every
// newline stepped over one at a time (what stepping through the lines costs
// before any matching is done); the library's scanner; the flex reading of
// the same rules with full tables (-Cf); and the trace of velmora-feed on
// either scanner. All in bytes_per_second.
//
// realistic:   an HTTP header, one options block, hint blocks with comments
//              and blank lines between them.
// adversarial: dense partial keywords and block words, near-miss end
//              markers, mixed case, carriage returns and long lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "feed/feed_scanner.h"
#include "feed_reference.h"
#include "feed_trace.h"

namespace {

constexpr size_t kFeedBytes = size_t{64} << 20;
constexpr size_t kReadBytes = 8192;

// A fixed sequence, so that every run times the same feeds.
class Draw {
public:
    uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33);
    }
    size_t below(size_t n) { return next() % n; }
    template <size_t N>
    const char *pick(const char *const (&words)[N]) {
        return words[below(N)];
    }

private:
    uint64_t state_ = 0x5eed;
};

const char *const kWords[] = {"garden", "tools", "spring", "sale", "price", "week", "store", "new",
                              "offer", "free",  "ship",   "order", "today", "club", "member", "gift"};

std::string realistic_feed() {
    Draw draw;
    std::string feed =
        "HTTP/1.0 200 OK\r\nDate: Wed, 25 Mar 2026 12:00:00 GMT\r\nServer: feedhost/2.4\r\n"
        "Content-Type: text/plain\r\nConnection: close\r\n\r\n"
        "// feed for the spring campaign\n\n"
        "options\nupdate:300\ngethints:7\ncgi:feedhost/cgi-bin/report\nurl:feedhost/hints.txt\n"
        "backupurl:backuphost/hints.txt\nattempts:3\ndate:3/25/2026\nusedefaults:1\nrandom:yes\n"
        "referrer:feedhost\nend options\n\n";
    for (unsigned n = 0; feed.size() < kFeedBytes; n++) {
        if (n % 4 == 0) feed += "// campaign " + std::to_string(n / 4) + ", " + draw.pick(kWords) + "\n\n";
        feed += "hint\nid:promo-" + std::to_string(n) + "\nline1:";
        for (size_t w = 3 + draw.below(5); w > 0; w--) feed += std::string(draw.pick(kWords)) + " ";
        feed += "\nline2:";
        for (size_t w = 4 + draw.below(6); w > 0; w--) feed += std::string(draw.pick(kWords)) + " ";
        feed += "\nurl:shophost/" + std::string(draw.pick(kWords)) + "/" + std::to_string(n) + ".html\n";
        feed += n % 3 ? "start:now\n" : "start:3/1/2026\n";
        feed += n % 5 ? "end:6/30/2026\n" : "end:never\n";
        feed += "end hint\n\n";
    }
    return feed;
}

// Pieces that start patterns and then miss, in and out of blocks.
const char *const kNearMisses[] = {
    "hin",       "HIN",       "Hint",        "hInt",        "optio",    "OPTIO",     "Options",  "OPTIONs",
    "end hin",   "End hint",  "end\nhint",   "ENDhin",      "end Hint", "end  opt",  "END\tHIN", "en",
    "lin",       "line",      "line3:",      "line 1:",     "i d:",     "id\n:",     "ID:",      "url   x",
    "backupur",  "star",      "sta rt:",     "updat",       "dat",      "usedefault", "rando",   "referre",
    "gethint",   "attempt",   "cg",          "u",           "e",        "*/",        "/",        "*",
    "h\ri\rn",   "e\rn\rd",   "i\r\rd",      "\r",          "\r\n",     "l\rine",    "o",        "O",
};

std::string adversarial_feed() {
    Draw draw;
    std::string feed;
    while (feed.size() < kFeedBytes) {
        switch (draw.below(10)) {
        case 0:  // a real block now and then, so that every state has its share
            feed += draw.below(2) ? "hint\r\nid :x\r\nline1:a b c\r\n" : "options\nurl\t:x\nrandom:no\n";
            break;
        case 1: {  // a long line of near misses
            const size_t end = feed.size() + 200 + draw.below(4000);
            while (feed.size() < end) feed += draw.pick(kNearMisses);
            feed += "\n";
            break;
        }
        case 2:
            feed += std::string(1 + draw.below(60), draw.below(2) ? ' ' : '\t');
            break;
        case 3:  // the real end markers, so that blocks also close
            feed += draw.below(2) ? "END\t hint\n" : "end  OPTIONS\n";
            break;
        case 4:
            feed += "//";
            feed += draw.pick(kNearMisses);
            feed += "\n";
            break;
        default:
            feed += draw.pick(kNearMisses);
            feed += draw.below(4) ? "" : " ";
            break;
        }
    }
    return feed + "\n";
}

// The feeds live in temporary files, removed when the process ends.
struct Feed {
    const char *name;
    FILE *file;
    size_t bytes;
};

Feed g_feeds[2] = {{"realistic", nullptr, 0}, {"adversarial", nullptr, 0}};

FILE *temporary_feed(const std::string &bytes) {
    FILE *file = tmpfile();
    if (!file) return nullptr;
    if (fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        fclose(file);
        return nullptr;
    }
    return file;
}

void ignore(void *) {}
void ignore_value(void *, FeedKeyword, const char *, size_t) {}
const FeedActions kIgnore = {ignore, ignore, ignore, ignore, ignore_value};

using Scan = void (*)(FILE *, const FeedActions &, void *, FILE *);

void read_in_pieces(benchmark::State &state, const Feed *feed) {
    static char piece[kReadBytes];
    for (auto _ : state) {
        rewind(feed->file);
        while (fread(piece, 1, sizeof piece, feed->file) > 0) {
        }
        benchmark::DoNotOptimize(piece[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * feed->bytes));
}

// The newlines of a piece, 64 positions a step where SSE2 allows it, as the
// scanner finds them; their count keeps the work from being optimised away.
size_t count_newlines(const unsigned char *piece, size_t length) {
    size_t count = 0;
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    for (; length - at >= 64; at += 64) {
        uint64_t bits = 0;
        for (size_t chunk = 0; chunk < 64; chunk += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(piece + at + chunk));
            bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline))))
                    << chunk;
        }
        // One step per line, as a scanner takes them.
        while (bits) {
            bits &= bits - 1;
            count++;
        }
    }
#endif
    for (; at < length; at++) count += piece[at] == '\n';
    return count;
}

void newlines_in_pieces(benchmark::State &state, const Feed *feed) {
    static unsigned char piece[kReadBytes];
    size_t lines = 0;
    for (auto _ : state) {
        rewind(feed->file);
        size_t got;
        while ((got = fread(piece, 1, sizeof piece, feed->file)) > 0) lines += count_newlines(piece, got);
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines / state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * feed->bytes));
}

void scan_only(benchmark::State &state, const Feed *feed, Scan scan) {
    for (auto _ : state) {
        rewind(feed->file);
        scan(feed->file, kIgnore, nullptr, nullptr);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * feed->bytes));
}

void scan_to_trace(benchmark::State &state, const Feed *feed, Scan scan) {
    FILE *out = fopen("/dev/null", "wb");
    if (!out) {
        state.SkipWithError("no /dev/null for the trace");
        return;
    }
    for (auto _ : state) {
        rewind(feed->file);
        FeedTrace *trace = new FeedTrace(out);  // its buffer is too big for the stack
        scan(feed->file, FeedTrace::actions(), trace, nullptr);
        trace->finish();
        delete trace;
    }
    fclose(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * feed->bytes));
}

// A digest of every action with its value: both scanners must agree on the
// feeds they are timed on, or the figures compare different work.
uint64_t digest_of(const Feed &feed, Scan scan) {
    struct Digest {
        uint64_t value = 1469598103934665603ull;
        void add(const void *bytes, size_t length) {
            for (size_t i = 0; i < length; i++) value = (value ^ static_cast<const unsigned char *>(bytes)[i]) * 1099511628211ull;
        }
    } digest;
    const FeedActions actions = {
        [](void *d) { static_cast<Digest *>(d)->add("O", 1); },
        [](void *d) { static_cast<Digest *>(d)->add("A", 1); },
        [](void *d) { static_cast<Digest *>(d)->add("H", 1); },
        [](void *d) { static_cast<Digest *>(d)->add("C", 1); },
        [](void *d, FeedKeyword keyword, const char *text, size_t length) {
            static_cast<Digest *>(d)->add(&keyword, sizeof keyword);
            static_cast<Digest *>(d)->add(text, length);
        },
    };
    rewind(feed.file);
    scan(feed.file, actions, &digest, nullptr);
    return digest.value;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const std::string texts[2] = {realistic_feed(), adversarial_feed()};
    for (size_t i = 0; i < 2; i++) {
        g_feeds[i].file = temporary_feed(texts[i]);
        g_feeds[i].bytes = texts[i].size();
        if (!g_feeds[i].file) {
            fprintf(stderr, "no temporary file for the %s feed\n", g_feeds[i].name);
            continue;
        }
        if (digest_of(g_feeds[i], feed_scan) != digest_of(g_feeds[i], feed_reference_scan_full))
            fprintf(stderr, "warning: the scanners disagree on the %s feed\n", g_feeds[i].name);
    }
    for (const Feed &feed : g_feeds) {
        if (!feed.file) continue;
        const std::string name = feed.name;
        benchmark::internal::Benchmark *runs[] = {
            benchmark::RegisterBenchmark(("read_8192/" + name).c_str(), read_in_pieces, &feed),
            benchmark::RegisterBenchmark(("newlines_8192/" + name).c_str(), newlines_in_pieces, &feed),
            benchmark::RegisterBenchmark(("scanner/" + name).c_str(), scan_only, &feed, feed_scan),
            benchmark::RegisterBenchmark(("flex_Cf/" + name).c_str(), scan_only, &feed, feed_reference_scan_full),
            benchmark::RegisterBenchmark(("trace_scanner/" + name).c_str(), scan_to_trace, &feed, feed_scan),
            benchmark::RegisterBenchmark(("trace_flex_Cf/" + name).c_str(), scan_to_trace, &feed,
                                         feed_reference_scan_full),
        };
        for (benchmark::internal::Benchmark *run : runs) run->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Feed &feed : g_feeds)
        if (feed.file) fclose(feed.file);
    return 0;
}
