// Any answer, cut into receives of any size: the result follows the accept
// rule (both texts within one receive) and the file holds exactly what was
// received.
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

bool holds(const std::string &chunk, const char *text) { return chunk.find(text) != std::string::npos; }

std::string file_bytes() {
    std::string bytes;
    FILE *file = fopen(fuzz_output_file(), "rb");
    if (!file) abort();
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    fclose(file);
    return bytes;
}

}  // namespace

// Input: one flags byte (bit 0: the last receive fails), then chunks, each
// a two-byte size (1 to 2048) and its bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    TestPlatform &test = TestPlatform::install();
    FakeWinsock &w = script_fake_winsock();
    w.recv_fails_at_end = (data[0] & 1) != 0;
    size_t at = 1;
    while (at + 2 <= size) {
        const size_t wanted = 1 + ((data[at] | data[at + 1] << 8) % 2048);
        at += 2;
        const size_t take = std::min(wanted, size - at);
        if (take == 0) break;
        w.chunks.emplace_back(reinterpret_cast<const char *>(data + at), take);
        at += take;
    }

    std::string received;
    bool accepted = false;
    for (const std::string &chunk : w.chunks) {
        received += chunk;
        accepted = accepted || (holds(chunk, "HTTP") && holds(chunk, "200 OK"));
    }
    const int32_t expected = accepted && !w.recv_fails_at_end ? static_cast<int32_t>(received.size()) : -2;

    const int32_t result = http_get_file("http://feeds.test/hints.txt", fuzz_output_file(), StopSignal::never());
    if (result != expected) abort();
    if (result == 0) abort();  // an accepted answer has at least "HTTP" and "200 OK"
    if (file_bytes() != received) abort();
    if (w.open_sockets != 0 || test.modules_held() != 0) abort();
    return 0;
}
