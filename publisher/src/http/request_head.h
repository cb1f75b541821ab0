// A request's line and headers as the client sent them, judged before the
// server's library reads them: that library answers some faults itself,
// with its status line sent twice, and closes on others without a word, so
// every fault of the head is answered here, once.
#ifndef VELMORA_PUBLISHER_REQUEST_HEAD_H
#define VELMORA_PUBLISHER_REQUEST_HEAD_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A refused request's body is read and dropped up to this, so that the
// answer is not lost to a reset; past it, it may be.
inline constexpr size_t kDroppedBodyBytes = 1024 * 1024;

struct HeadRules {
    size_t most_bytes = 32 * 1024;         // a longer head is answered 431
    std::vector<std::string> methods;      // another is answered 405, with them in Allow; none: any
    size_t body_bytes = 0;                 // a longer Content-Length is answered 413
};

struct HeadVerdict {
    enum Kind { Incomplete, Whole, Refused };
    Kind kind = Incomplete;
    size_t length = 0;   // Whole: the head's bytes, its blank line included
    int status = 0;      // Refused: 400, 405, 413, 431 or 505
    std::string allow;   // with 405
};

// What bytes, the start of what a client sent, come to. ended: the client
// sends no more, so a head not whole is refused (an empty request too).
// A head is refused 400 for a request line or a header line that does not
// read, control bytes, a blank line before the request line, more than one
// Content-Length or one not all digits, a Transfer-Encoding other than one
// chunked (or beside a Content-Length, or from HTTP/1.0), and a body on a
// GET or HEAD.
HeadVerdict judge_request_head(std::string_view bytes, bool ended, const HeadRules &rules);

#endif  // VELMORA_PUBLISHER_REQUEST_HEAD_H
