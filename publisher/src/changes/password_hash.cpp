#include "changes/password_hash.h"

#include <sodium.h>

#include <stdexcept>

namespace {

constexpr size_t kTokenBytes = 32;

// Once for the process, from whichever thread comes first: the library's
// random source must be ready before any salt or token is drawn.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void need_sodium() {
    if (!sodium_ready()) throw std::runtime_error("libsodium could not be initialised");
}

std::string hex(const unsigned char *bytes, size_t size) {
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, size);
    text.pop_back();
    return text;
}

}  // namespace

std::optional<std::string> hash_password(const std::string &password) {
    if (!sodium_ready()) return std::nullopt;
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    return std::string(hash);
}

bool password_matches(const std::string &hash, const std::string &password) {
    if (!sodium_ready()) return false;
    // The text form ends at its NUL: one inside the stored text is damage.
    if (hash.size() >= crypto_pwhash_STRBYTES || hash.find('\0') != std::string::npos) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void wipe_secret(std::string &secret) { sodium_memzero(secret.data(), secret.size()); }

std::string random_token() {
    need_sodium();
    unsigned char bytes[kTokenBytes];
    randombytes_buf(bytes, sizeof bytes);
    return hex(bytes, sizeof bytes);
}

bool random_token_shaped(const std::string &text) {
    return text.size() == 2 * kTokenBytes && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string token_hash(const std::string &token) {
    need_sodium();
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(token.data()), token.size(),
                       nullptr, 0);
    return hex(digest, sizeof digest);
}
