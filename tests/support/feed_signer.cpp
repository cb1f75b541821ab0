#include "feed_signer.h"

// The seeded key is built with the EC_KEY calls, which have no short
// replacement for a given private scalar.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstdlib>
#include <vector>

namespace {

std::string base64(const unsigned char *data, size_t bytes) {
    std::vector<unsigned char> text(4 * ((bytes + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(text.data(), data, static_cast<int>(bytes));
    return std::string(reinterpret_cast<char *>(text.data()), static_cast<size_t>(length));
}

// A key whose private scalar comes from seed: the same pair in every run.
EVP_PKEY *seeded_key(uint32_t seed) {
    EC_KEY *ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    BIGNUM *scalar = BN_new();
    BN_set_word(scalar, 0x5eed0000u + seed);
    BN_lshift(scalar, scalar, 128);
    BN_add_word(scalar, seed);
    EC_POINT *point = EC_POINT_new(EC_KEY_get0_group(ec));
    EC_POINT_mul(EC_KEY_get0_group(ec), point, scalar, nullptr, nullptr, nullptr);
    EC_KEY_set_private_key(ec, scalar);
    EC_KEY_set_public_key(ec, point);
    EC_POINT_free(point);
    BN_free(scalar);
    EVP_PKEY *key = EVP_PKEY_new();
    EVP_PKEY_assign_EC_KEY(key, ec);
    return key;
}

}  // namespace

FeedSigner::FeedSigner(uint32_t seed)
    : key_(seed != 0 ? seeded_key(seed) : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {
    if (!key_) abort();
}

FeedSigner::~FeedSigner() { EVP_PKEY_free(static_cast<EVP_PKEY *>(key_)); }

std::string FeedSigner::public_key_text() const {
    unsigned char *point = nullptr;
    const size_t length = EVP_PKEY_get1_encoded_public_key(static_cast<EVP_PKEY *>(key_), &point);
    if (length != 65 || point[0] != 0x04) abort();  // uncompressed: 0x04, X, Y
    const std::string text = "velmora-p256:" + base64(point + 1, 64);
    OPENSSL_free(point);
    return text;
}

std::string FeedSigner::signature(const std::string &application, const std::string &signed_at,
                                  const std::string &body) const {
    const std::string message = "velmora-feed-signature 1\n" + application + "\n" + signed_at + "\n" + body;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    size_t der_length = 0;
    std::vector<unsigned char> der(80);
    der_length = der.size();
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY *>(key_)) != 1 ||
        EVP_DigestSign(context, der.data(), &der_length, reinterpret_cast<const unsigned char *>(message.data()),
                       message.size()) != 1)
        abort();
    EVP_MD_CTX_free(context);
    const unsigned char *read = der.data();
    ECDSA_SIG *pair = d2i_ECDSA_SIG(nullptr, &read, static_cast<long>(der_length));
    unsigned char rs[64];
    BN_bn2binpad(ECDSA_SIG_get0_r(pair), rs, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(pair), rs + 32, 32);
    ECDSA_SIG_free(pair);
    return base64(rs, sizeof rs);
}

std::string FeedSigner::signature_line(const std::string &application, const std::string &signed_at,
                                       const std::string &body) const {
    return "// velmora-signature 1 " + signed_at + " " + signature(application, signed_at, body) + "\n";
}
