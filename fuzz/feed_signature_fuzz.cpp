// Any answer, as the library's check reads it from the fetched file, against
// the fixed test key (tests/feed/signed/key1.txt) for the name the fixtures
// are signed for: the check ends with one of its answers, never reads past
// the file, and verifies nothing that lacks a signature line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "feed/feed_signature_check.h"
#include "feed/public_key_list.h"

namespace {

const char kTestKey[] =
    "velmora-p256:oEtpQvf0ZPp0bMQkVBBZhwRR27Z3ig0McPdCvuu161s+XoLdXpUMrZlxLsXzv5XYMM0p0urXx2bnquwlmen9hA==";

}  // namespace

// Input: one byte that picks the newest time accepted (bit 0: 0, or just
// above the fixtures' time) and the layout (bit 1: a body alone), then the
// file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static const PublicKeys keys = read_public_keys(kTestKey, sizeof kTestKey - 1);
    const uint32_t newest = data[0] & 1 ? 1767300001u : 0;
    const FeedLayout layout = data[0] & 2 ? FeedLayout::Body : FeedLayout::Response;
    data++;
    size--;
    if (size == 0) return 0;  // fmemopen takes no empty buffer
    FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!file) return 0;
    const FeedSignatureCheck check = check_feed_signature(file, layout, "Velmora Tool", keys, newest);
    fclose(file);
    switch (check.answer) {
    case FeedSignature::Verified:
    case FeedSignature::Replayed:
        if (!memmem(data, size, "// velmora-signature 1 ", 23)) abort();
        if (check.key != 0) abort();
        if (check.answer == FeedSignature::Verified && check.signed_at < newest) abort();
        break;
    case FeedSignature::Unsigned:
    case FeedSignature::Malformed:
    case FeedSignature::BadSignature:
        break;
    default:
        abort();
    }
    return 0;
}
