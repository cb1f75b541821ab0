// velmora-feed: looks at a feed file the way the library sees it.
//
//   velmora-feed trace FILE [--echo FILE]
//   velmora-feed check FILE
//   velmora-feed verify --key KEY [--key KEY] --app NAME FILE
//
// Each subcommand is one row of kSubcommands; main only picks the row.
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "feed/feed_check.h"
#include "feed/feed_scanner.h"
#include "feed/feed_signature_check.h"
#include "feed/public_key_list.h"
#include "feed_trace.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the output could not be written; verify: not signed so
constexpr int kExitUsage = 2;   // bad arguments or an unreadable file

// What check answers.
constexpr int kCheckClean = 0;
constexpr int kCheckWarnings = 1;
constexpr int kCheckUnreadable = 2;

struct Subcommand {
    const char *name;
    const char *arguments;
    const char *summary;
    int (*run)(int argc, char **argv);  // argv[0] is the subcommand's name
};

int run_trace(int argc, char **argv);
int run_check(int argc, char **argv);
int run_verify(int argc, char **argv);

const Subcommand kSubcommands[] = {
    {"trace", "FILE [--echo FILE]", "print one line per scanner action; --echo keeps the echoed bytes", run_trace},
    {"check", "FILE",
     "say what the library would do with the feed today, with warnings for the traps in it; "
     "exit 1 when there are warnings",
     run_check},
    {"verify", "--key KEY [--key KEY] --app NAME FILE",
     "say whether FILE (a whole HTTP response when it begins with \"HTTP/\", else a body) is signed for NAME "
     "by a given key; exit 1 when it is not",
     run_verify},
};

int usage() {
    fputs("usage:\n", stderr);
    for (const Subcommand &command : kSubcommands)
        fprintf(stderr, "  velmora-feed %s %s\n      %s\n", command.name, command.arguments, command.summary);
    return kExitUsage;
}

int run_trace(int argc, char **argv) {
    const char *feed_path = nullptr;
    const char *echo_path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--echo") == 0) {
            if (echo_path || i + 1 == argc) return usage();
            echo_path = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return usage();
        } else if (!feed_path) {
            feed_path = argv[i];
        } else {
            return usage();
        }
    }
    if (!feed_path) return usage();

    // Binary on both systems: the scanner drops carriage returns itself.
    FILE *feed = fopen(feed_path, "rb");
    if (!feed) {
        fprintf(stderr, "velmora-feed: cannot read %s\n", feed_path);
        return kExitUsage;
    }
    FILE *echo = nullptr;
    if (echo_path && !(echo = fopen(echo_path, "wb"))) {
        fprintf(stderr, "velmora-feed: cannot write %s\n", echo_path);
        fclose(feed);
        return kExitUsage;
    }
#if defined(_WIN32)
    // The same bytes on both systems: lines end in a bare newline.
    _setmode(_fileno(stdout), _O_BINARY);
#endif

    static FeedTrace trace(stdout);
    feed_scan(feed, FeedTrace::actions(), &trace, echo);
    int result = kExitOk;
    if (ferror(feed)) {
        fprintf(stderr, "velmora-feed: error reading %s\n", feed_path);
        result = kExitUsage;
    }
    if (!trace.finish()) {
        fputs("velmora-feed: cannot write the trace\n", stderr);
        if (result == kExitOk) result = kExitFailed;
    }
    if (echo && fclose(echo) != 0) {
        fprintf(stderr, "velmora-feed: cannot write %s\n", echo_path);
        if (result == kExitOk) result = kExitFailed;
    }
    fclose(feed);
    return result;
}

// 0 when the feed does what a careful author meant, 1 with warnings, 2 when
// it cannot be read.
int run_check(int argc, char **argv) {
    if (argc != 2 || argv[1][0] == '-') return usage();
    FILE *feed = fopen(argv[1], "rb");
    if (!feed) {
        fprintf(stderr, "velmora-feed: cannot read %s\n", argv[1]);
        return kCheckUnreadable;
    }
    const FeedCheckReport report = check_feed(feed);
    fclose(feed);
    print_feed_check(report, stdout);
    if (report.read_failed) {
        fprintf(stderr, "velmora-feed: error reading %s\n", argv[1]);
        return kCheckUnreadable;
    }
    return report.warnings.empty() ? kCheckClean : kCheckWarnings;
}

// Why a feed does not verify, beside the word a host reports.
const char *verify_reason(FeedSignature answer) {
    switch (answer) {
    case FeedSignature::Unsigned: return "the body has no signature line: a host that carries a key refuses it";
    case FeedSignature::Malformed: return "the body's first line is a signature line that does not parse";
    case FeedSignature::BadSignature:
        return "no given key signed this body for this application (another key, another name, or a changed byte)";
    default: return "";
    }
}

int run_verify(int argc, char **argv) {
    const char *application = nullptr;
    const char *feed_path = nullptr;
    std::string key_list;
    int key_count = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--key") == 0 && i + 1 < argc && key_count < kMostKeys) {
            const char *text = argv[++i];
            const PublicKeys one = read_public_keys(text, strlen(text));
            if (one.count != 1 || strchr(text, ' ')) {
                fprintf(stderr, "velmora-feed: not a public key: %s\n", text);
                return kExitUsage;
            }
            key_list.append(text).append("\n");
            key_count++;
        } else if (strcmp(argv[i], "--app") == 0 && i + 1 < argc && !application) {
            application = argv[++i];
        } else if (argv[i][0] != '-' && !feed_path) {
            feed_path = argv[i];
        } else {
            return usage();
        }
    }
    if (!application || !feed_path || key_count == 0) return usage();
    FILE *feed = fopen(feed_path, "rb");
    if (!feed) {
        fprintf(stderr, "velmora-feed: cannot read %s\n", feed_path);
        return kExitUsage;
    }
    // The library's own file always begins with the status line.
    char start[5] = {};
    const bool response = fread(start, 1, sizeof start, feed) == sizeof start && memcmp(start, "HTTP/", 5) == 0;
    rewind(feed);
    const PublicKeys keys = read_public_keys(key_list.data(), key_list.size());
    const FeedSignatureCheck check =
        check_feed_signature(feed, response ? FeedLayout::Response : FeedLayout::Body, application, keys, 0);
    fclose(feed);
    if (check.answer == FeedSignature::Verified) {
        printf("verified: %s signed for %s at %u by key %d\n", response ? "response" : "body", application,
               static_cast<unsigned>(check.signed_at), check.key + 1);
        return kExitOk;
    }
    printf("%s: %s\n", feed_signature_word(check.answer), verify_reason(check.answer));
    return kExitFailed;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    for (const Subcommand &command : kSubcommands)
        if (strcmp(argv[1], command.name) == 0) return command.run(argc - 1, argv + 1);
    return usage();
}
