#include "database/report_id.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

// Should the system give no random bytes, the time, the process and a
// count still make an id no other report of any run has.
void fill_without_randomness(unsigned char (&bytes)[16]) {
    static std::atomic<uint32_t> count{0};
    const uint64_t nanoseconds = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    const uint32_t process = static_cast<uint32_t>(getpid());
    const uint32_t counted = count.fetch_add(1, std::memory_order_relaxed);
    memcpy(bytes, &nanoseconds, 8);
    memcpy(bytes + 8, &process, 4);
    memcpy(bytes + 12, &counted, 4);
}

}  // namespace

std::string new_report_id() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t read = getrandom(bytes + got, sizeof bytes - got, 0);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) {
            fill_without_randomness(bytes);
            break;
        }
        got += static_cast<size_t>(read);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (unsigned char byte : bytes) {
        id += kDigits[byte >> 4];
        id += kDigits[byte & 0xf];
    }
    return id;
}

bool is_report_id(const std::string &text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}
