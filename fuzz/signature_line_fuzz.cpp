// Any text as a signature line and as a carried key list: nothing is read
// past the text, a line that parses reads back as the same fields, and a
// list gives at most two keys.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base64.h"
#include "feed/public_key_list.h"
#include "feed/signature_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Exactly as long as the input, so that any read past it shows.
    const std::vector<char> text(data, data + size);
    SignatureLine line;
    if (parse_signature_line(text.data(), text.size(), &line)) {
        const std::string input(text.begin(), text.end());
        const std::string start = std::string(kSignatureLineStart) + " 1 " + line.signed_at_text + " ";
        if (input.compare(0, start.size(), start) != 0) abort();
        if (std::to_string(line.signed_at) != line.signed_at_text) abort();
        uint8_t again[kSignatureBytes];
        if (!base64_decode(input.data() + start.size(), input.size() - start.size(), again, sizeof again)) abort();
        if (memcmp(again, line.signature, sizeof again) != 0) abort();
    }
    const PublicKeys keys = read_public_keys(text.data(), text.size());
    if (keys.count < 0 || keys.count > kMostKeys || (keys.count > 0 && !keys.carried)) abort();
    return 0;
}
