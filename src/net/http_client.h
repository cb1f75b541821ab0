// The library's only network transport: one HTTP/1.0 GET over a new TCP
// connection to port 80, the whole answer written into a file.
#ifndef VELMORA_HTTP_CLIENT_H
#define VELMORA_HTTP_CLIENT_H

#include <cstdint>

// Results of http_get_file. Callers look only at the sign.
constexpr int32_t kHttpShortWrite = -1;     // the file took fewer bytes than were received
constexpr int32_t kHttpNotAccepted = -2;    // the request could not be sent (also: too long to
                                            // send whole), a receive failed or timed out, or no
                                            // chunk held both "HTTP" and "200 OK"
constexpr int32_t kHttpNoSocket = -3;       // socket() failed
constexpr int32_t kHttpNoHost = -4;         // the host name gave no address, is empty or does
                                            // not fit 199 characters
constexpr int32_t kHttpNoConnection = -5;   // connect() failed
constexpr int32_t kHttpNoStartup = -6;      // WSAStartup failed
constexpr int32_t kHttpNoFile = -7;         // the output file cannot be opened for writing
constexpr int32_t kHttpNoSocketModule = -8;  // no "wsock32", or it lacks an entry point

// Sends and receives give up after this long without progress, so that a
// server that accepts and then stays silent cannot hold the caller forever.
constexpr uint32_t kHttpTimeoutMilliseconds = 30000;

// Fetches url into file_name (opened with "w" once the request has gone
// out) and returns the number of bytes received, status line and headers
// included, or one of the negative codes above. The host is the text after
// "http://" (or from the first character when the url lacks it) up to the
// first '/'; the path is the rest, "/" when empty. Texts that do not fit the
// request are never cut: the call fails before it connects. Blocks; keeps no
// state; may run on several threads at once.
int32_t http_get_file(const char *url, const char *file_name);

// Tests shorten the time-out; 0 brings back kHttpTimeoutMilliseconds. Not
// part of the library's interface.
void http_set_timeout_ms_for_tests(uint32_t milliseconds);

#endif  // VELMORA_HTTP_CLIENT_H
