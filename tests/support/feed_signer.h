// A publisher's side of signed feeds for the tests: a P-256 key pair made
// with libcrypto, its public key text, and feeds signed as the publisher
// signs them.
#ifndef VELMORA_FEED_SIGNER_H
#define VELMORA_FEED_SIGNER_H

#include <cstdint>
#include <string>

class FeedSigner {
public:
    // A new key pair; the same pair every time for a given seed other than 0
    // (its private scalar derived from it), so that fuzz seeds stay valid.
    explicit FeedSigner(uint32_t seed = 0);
    ~FeedSigner();
    FeedSigner(const FeedSigner &) = delete;
    FeedSigner &operator=(const FeedSigner &) = delete;

    // "velmora-p256:" and the base64 of X || Y.
    std::string public_key_text() const;
    // The signature line for body (the bytes after the line) signed for
    // application at signed_at, "\n" included.
    std::string signature_line(const std::string &application, const std::string &signed_at,
                               const std::string &body) const;
    // The signature line, then body.
    std::string sign(const std::string &application, uint32_t signed_at, const std::string &body) const {
        return signature_line(application, std::to_string(signed_at), body) + body;
    }
    // The base64 of r || s over the signed message alone.
    std::string signature(const std::string &application, const std::string &signed_at,
                          const std::string &body) const;

private:
    void *key_;  // EVP_PKEY
};

#endif  // VELMORA_FEED_SIGNER_H
