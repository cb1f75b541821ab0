// Any url text: the host and path are split as the client promises, a
// request that is sent is exactly the one those parts make (the path with
// what would break the request line encoded), and one that would not fit is
// never sent.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_modules.h"
#include "fuzz_output_file.h"
#include "net/http_client.h"
#include "test_platform.h"

namespace {

constexpr size_t kLongestUrl = 4096;

// Blanks, control bytes and bytes beyond ASCII go out as '%' and two hex
// digits; every other byte as it is.
std::string encoded_path(const std::string &path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : path) {
        if (c <= ' ' || c >= 0x7f) {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        } else {
            encoded += static_cast<char>(c);
        }
    }
    return encoded;
}

}  // namespace

// Input: one flags byte (bit 0: connect is refused), then the url.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    TestPlatform &test = TestPlatform::install();
    FakeWinsock &w = script_fake_winsock();
    const bool refused = (data[0] & 1) != 0;
    if (refused) w.connect_result = -1;

    // Exactly as long as the text, so that any read past it shows.
    const size_t length = std::min(size - 1, kLongestUrl);
    std::vector<char> url(data + 1, data + 1 + length);
    url.push_back(0);
    const std::string text(url.data());

    const bool scheme = text.compare(0, 7, "http://") == 0;
    const std::string rest = scheme ? text.substr(7) : text;
    const size_t slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    const std::string request =
        "GET " + encoded_path(path) + " HTTP/1.0\r\nReferer: zorvu\r\nHost: " + host + "\n\r\n";

    const int32_t result = http_get_file(url.data(), fuzz_output_file(), StopSignal::never());
    if (host.empty() || host.size() > 199) {
        if (result != -4 || !w.names.empty()) abort();
    } else if (request.size() > 399) {
        if (result != -2 || !w.names.empty()) abort();
    } else {
        if (w.names.size() != 1 || w.names[0] != host) abort();
        if (refused ? result != -5 || !w.sent.empty() : result != -2 || w.sent != request) abort();
    }
    if (w.open_sockets != 0 || test.modules_held() != 0) abort();
    return 0;
}
