// The library's only network transport: one HTTP/1.0 GET over a new TCP
// connection to port 80, the whole answer written into a file.
#ifndef VELMORA_HTTP_CLIENT_H
#define VELMORA_HTTP_CLIENT_H

#include <climits>
#include <cstddef>
#include <cstdint>

#include "core/stop_signal.h"
#include "platform/platform.h"

// Results of http_get_file. Callers look only at the sign.
constexpr int32_t kHttpShortWrite = -1;     // the file took fewer bytes than were received
constexpr int32_t kHttpNotAccepted = -2;    // the request could not be sent (also: too long to
                                            // send whole), a receive failed or timed out, the
                                            // answer broke a limit below, or no chunk held both
                                            // "HTTP" and "200 OK"
constexpr int32_t kHttpNoSocket = -3;       // socket() failed
constexpr int32_t kHttpNoHost = -4;         // the host name gave no address before the deadline,
                                            // is empty or does not fit 199 characters
constexpr int32_t kHttpNoConnection = -5;   // connect() failed
constexpr int32_t kHttpNoStartup = -6;      // WSAStartup failed
constexpr int32_t kHttpNoFile = -7;         // the output file cannot be opened for writing
constexpr int32_t kHttpNoSocketModule = -8;  // no "wsock32", or it lacks an entry point
constexpr int32_t kHttpStopped = -9;         // the stop signal came before the answer was whole

// What one fetch may take. A server that accepts and then stays silent, one
// that drips a byte now and then, and one that never stops sending would
// each hold the caller (and a host that closes) for ever, or fill the disk:
// connecting, sending and each receive give up after the silence without
// progress; the deadline covers the whole fetch, from the lookup to the last
// byte (a feed of a few megabytes arrives within seconds even on a slow
// line); the answer limit lies far above any real feed (the end-to-end
// benchmark moves 64 MiB), so that an answer beyond it fails before it fills
// the disk. A platform table may give others.
using HttpLimits = FetchLimits;
constexpr HttpLimits kHttpLimits = {30000, 120000, uint32_t{256} << 20};
static_assert(kHttpLimits.answer_bytes <= INT32_MAX, "the byte count of a fetch is a positive int32_t");

// Fetches url into file_name (opened with "w" once the request has gone
// out) and returns the number of bytes received, status line and headers
// included, or one of the negative codes above. The host is the text after
// "http://" (or from the first character when the url lacks it) up to the
// first '/'; the path is the rest, "/" when empty, sent with its blanks,
// control bytes and bytes beyond ASCII encoded. Texts that do not fit the
// request are never cut: the call fails before it connects. Blocks, within
// kHttpLimits; once stop is requested it returns kHttpStopped within a
// fraction of a second, whatever the server or the resolver does. With a
// watched stop the name lookup counts towards the deadline and is left on
// its own thread when it outlasts it; with StopSignal::never() it runs in
// the calling thread for as long as the resolver takes. Keeps no state; may
// run on several threads at once.
int32_t http_get_file(const char *url, const char *file_name, StopSignal stop);

// Which bytes percent_encode writes as '%' and two upper-case hex digits.
enum class UrlText {
    Id,          // all but letters, digits and '-', '.', '_', '~'
    QueryValue,  // blanks, control bytes, '&', '#', '%', '+' and bytes from 0x7F: a value that reads as itself
    Path,        // blanks, control bytes and bytes from 0x7F: what would break the request line
};

// Writes text into buffer (of bytes) with the bytes that kind names encoded;
// false when it does not fit. A text without such bytes comes out unchanged.
bool percent_encode(const char *text, UrlText kind, char *buffer, size_t bytes);

#endif  // VELMORA_HTTP_CLIENT_H
