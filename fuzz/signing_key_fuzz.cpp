// Any bytes as the text of a key file: refused, or a P-256 key whose
// public key text has its one length and whose signatures are 64 bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "publishing/signing_key.h"

namespace {

void check(bool holds) {
    if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const Refusable<std::shared_ptr<const SigningKey>> key = signing_key_from_pem(text);
    if (!key) {
        check(!key.refusal().text.empty());
        return 0;
    }
    const std::string public_key = (*key)->public_key_text();
    check(public_key.size() == 101 && public_key.rfind(kPublicKeyPrefix, 0) == 0);
    const std::optional<std::string> signature = (*key)->sign(text);
    check(signature && signature->size() == 64);
    return 0;
}
