// The key serve signs feeds with: ECDSA over P-256, kept in a PEM file
// (PKCS#8) that only its owner may read, and never anywhere else. Hosts
// carry its public half as one line of text.
#ifndef VELMORA_PUBLISHER_SIGNING_KEY_H
#define VELMORA_PUBLISHER_SIGNING_KEY_H

#include <memory>
#include <optional>
#include <string>

#include "publishing/refusal.h"

// "velmora-p256:" and the base64 of the public point's X || Y.
inline constexpr char kPublicKeyPrefix[] = "velmora-p256:";

// A private key file holds at most this much: a P-256 key in PEM is a few
// hundred bytes.
inline constexpr size_t kMostKeyFileBytes = 16 * 1024;

class SigningKey {
public:
    ~SigningKey();
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    // The line a host carries.
    std::string public_key_text() const;

    // The 64 bytes r || s of an ECDSA signature over SHA-256 of message;
    // none when the crypto library fails. Any thread may call it.
    std::optional<std::string> sign(const std::string &message) const;

private:
    struct Pkey;
    explicit SigningKey(Pkey *key) : key_(key) {}
    friend Refusable<std::shared_ptr<const SigningKey>> signing_key_from_pem(const std::string &pem);
    friend Refusable<std::shared_ptr<const SigningKey>> generate_signing_key(const std::string &path);

    Pkey *key_;
};

// A new key, written to path, which must not exist yet: created with mode
// 0600 whatever the umask, and removed again when it cannot be written whole.
Refusable<std::shared_ptr<const SigningKey>> generate_signing_key(const std::string &path);

// The key of the file at path; refused when group or others may read or
// write it, as a secret is no longer one then, or when it is no P-256 key.
Refusable<std::shared_ptr<const SigningKey>> read_signing_key(const std::string &path);

// The key of a PEM text (an unencrypted PKCS#8 or EC private key of P-256);
// refused for anything else.
Refusable<std::shared_ptr<const SigningKey>> signing_key_from_pem(const std::string &pem);

// Standard base64 with padding.
std::string base64_text(const std::string &bytes);

#endif  // VELMORA_PUBLISHER_SIGNING_KEY_H
