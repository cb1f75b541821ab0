// Any hint url through the click's address rule, into a buffer of any size:
// nothing is written past the buffer, and what goes to the shell is the
// address without its blanks, with "http://" in front only when it had no
// scheme, and always an http or https address.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/text_field.h"
#include "core/web_address.h"

namespace {

bool starts_without_case(const std::string &text, const char *prefix) {
    const size_t length = strlen(prefix);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; i++)
        if (tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

// Input: one byte for the buffer's size (0 to 255, or a whole field and more
// when it is 255), then the url.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t bytes = data[0] == 255 ? kTextFieldBytes + 8 : data[0];
    // The url exactly as long as its text, so that any read past it shows.
    const std::string url(reinterpret_cast<const char *>(data + 1), size - 1);
    if (url.find('\0') != std::string::npos) return 0;
    std::vector<char> text(url.begin(), url.end());
    text.push_back(0);
    std::vector<char> buffer(bytes);

    if (!web_address_for_shell(text.data(), buffer.data(), buffer.size())) return 0;
    const void *end = memchr(buffer.data(), 0, buffer.size());
    if (!end) abort();  // accepted, but not terminated inside the buffer
    const std::string shell(buffer.data());
    if (!starts_without_case(shell, "http://") && !starts_without_case(shell, "https://")) abort();

    const TextSpan span = without_blanks(text.data());
    const std::string trimmed(span.text, span.length);
    if (shell != trimmed && shell != "http://" + trimmed) abort();
    // A bare address is never a path or a share.
    if (shell != trimmed && trimmed.find('\\') != std::string::npos) abort();
    return 0;
}
