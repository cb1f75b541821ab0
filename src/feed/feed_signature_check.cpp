#include "feed/feed_signature_check.h"

#include <cstring>

#include "feed/signature_line.h"
#include "platform/platform.h"

namespace {

// Large pieces keep the file's reads and the hash's calls few on a feed of
// many megabytes.
constexpr size_t kPieceBytes = 64 * 1024;

// Where the reading stands.
enum class Reading { Header, HeaderLineStart, HeaderEmptyLine, SignatureLine, Body };

// Owns the SHA-256 in progress: released on every path.
class Hash {
public:
    Hash() = default;
    ~Hash() {
        uint8_t unused[kDigestBytes];
        if (hash_) platform().hash_finish(hash_, unused);
    }
    Hash(const Hash &) = delete;
    Hash &operator=(const Hash &) = delete;
    void begin() {
        hash_ = platform().hash_begin();
        ok_ = hash_ != nullptr;
    }
    void add(const void *data, size_t bytes) {
        if (ok_ && bytes > 0) ok_ = platform().hash_add(hash_, static_cast<const uint8_t *>(data), bytes);
    }
    void add(const char *text) { add(text, strlen(text)); }
    bool finish(uint8_t *digest) {
        if (!hash_) return false;
        const bool finished = platform().hash_finish(hash_, digest);
        hash_ = nullptr;
        return ok_ && finished;
    }

private:
    PlatformHash *hash_ = nullptr;
    bool ok_ = false;
};

// The working buffer of one check, from the platform's allocator.
class Piece {
public:
    Piece() : bytes_(static_cast<char *>(platform().allocate_buffer(kPieceBytes))) {}
    ~Piece() {
        if (bytes_) platform().release_buffer(bytes_);
    }
    Piece(const Piece &) = delete;
    Piece &operator=(const Piece &) = delete;
    char *bytes() const { return bytes_; }

private:
    char *bytes_;
};

// The first line of the body: unsigned unless it means to be a signature.
FeedSignature line_answer(const char *text, size_t length, SignatureLine *line) {
    const size_t start = sizeof kSignatureLineStart - 1;
    if (length < start || memcmp(text, kSignatureLineStart, start) != 0) return FeedSignature::Unsigned;
    if (length > 0 && text[length - 1] == '\r') length--;
    return parse_signature_line(text, length, line) ? FeedSignature::Verified : FeedSignature::Malformed;
}

// A first line that never ended, or one too long to be a signature line.
FeedSignature unfinished_line_answer(const char *text, size_t length) {
    SignatureLine unused;
    return line_answer(text, length, &unused) == FeedSignature::Unsigned ? FeedSignature::Unsigned
                                                                          : FeedSignature::Malformed;
}

bool signed_by(const PublicKeys &keys, int key, const uint8_t *digest, const uint8_t *signature) {
    PlatformKey *imported = platform().key_import(keys.points[key]);
    if (!imported) return false;
    const bool valid = platform().signature_valid(imported, digest, signature);
    platform().key_release(imported);
    return valid;
}

}  // namespace

const char *feed_signature_word(FeedSignature answer) {
    switch (answer) {
    case FeedSignature::Verified: return "verified";
    case FeedSignature::Unsigned: return "unsigned";
    case FeedSignature::Malformed: return "malformed";
    case FeedSignature::BadSignature: return "badsignature";
    case FeedSignature::Replayed: return "replayed";
    }
    return "badsignature";
}

FeedSignatureCheck check_feed_signature(FILE *feed, FeedLayout layout, const char *application,
                                        const PublicKeys &keys, uint32_t newest_accepted) {
    FeedSignatureCheck check = {FeedSignature::BadSignature, 0, -1};
    Piece piece;
    if (!piece.bytes()) return check;

    Reading reading = layout == FeedLayout::Response ? Reading::Header : Reading::SignatureLine;
    char line_text[kSignatureLineBytes];
    size_t line_length = 0;
    SignatureLine line;
    Hash hash;
    size_t got;
    while (reading != Reading::Body && (got = fread(piece.bytes(), 1, kPieceBytes, feed)) > 0) {
        size_t at = 0;
        // The header's end: the first line that is empty or holds a "\r" alone.
        for (; at < got && reading != Reading::SignatureLine; at++) {
            const char c = piece.bytes()[at];
            if (c == '\n') {
                reading = reading == Reading::Header ? Reading::HeaderLineStart : Reading::SignatureLine;
            } else {
                reading = reading == Reading::HeaderLineStart && c == '\r' ? Reading::HeaderEmptyLine : Reading::Header;
            }
        }
        for (; at < got && reading == Reading::SignatureLine; at++) {
            const char c = piece.bytes()[at];
            if (c == '\n') {
                check.answer = line_answer(line_text, line_length, &line);
                if (check.answer != FeedSignature::Verified) return check;
                reading = Reading::Body;
            } else if (line_length == sizeof line_text) {
                check.answer = unfinished_line_answer(line_text, line_length);
                return check;
            } else {
                line_text[line_length++] = c;
            }
        }
        if (reading == Reading::Body) {
            hash.begin();
            hash.add(kSignedMessageStart);
            hash.add(application);
            hash.add("\n");
            hash.add(line.signed_at_text);
            hash.add("\n");
            hash.add(piece.bytes() + at, got - at);
        }
    }
    if (reading != Reading::Body) {
        // No body at all, or one that ends within its first line.
        check.answer = reading == Reading::SignatureLine ? unfinished_line_answer(line_text, line_length)
                                                         : FeedSignature::Unsigned;
        return check;
    }
    check.signed_at = line.signed_at;
    while ((got = fread(piece.bytes(), 1, kPieceBytes, feed)) > 0) hash.add(piece.bytes(), got);
    uint8_t digest[kDigestBytes];
    check.answer = FeedSignature::BadSignature;
    if (ferror(feed) || !hash.finish(digest)) return check;
    for (int key = 0; key < keys.count; key++) {
        if (signed_by(keys, key, digest, line.signature)) {
            check.key = key;
            check.answer = line.signed_at < newest_accepted ? FeedSignature::Replayed : FeedSignature::Verified;
            return check;
        }
    }
    return check;
}
