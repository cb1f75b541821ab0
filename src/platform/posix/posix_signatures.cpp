// Signatures on POSIX systems: libcrypto's SHA-256 and ECDSA, and the key
// list that the host program exports.
#include <dlfcn.h>
#include <string.h>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "platform/system_signatures.h"

namespace {

constexpr char kKeysSymbol[] = "velmora_public_keys";

// An uncompressed point: 0x04, then X || Y.
constexpr unsigned char kUncompressedPoint = 0x04;

}  // namespace

uint32_t posix_carried_keys(char *buffer, uint32_t bytes) {
    if (bytes == 0) return 0;
    buffer[0] = 0;
    // The main program and what it links, so that the host's own export is
    // found wherever the library was loaded from.
    void *program = dlopen(nullptr, RTLD_LAZY);
    if (!program) return 0;
    const char *keys = static_cast<const char *>(dlsym(program, kKeysSymbol));
    uint32_t length = 0;
    if (keys) {
        while (length + 1 < bytes && keys[length] != 0) length++;
        memcpy(buffer, keys, length);
        buffer[length] = 0;
    }
    dlclose(program);
    return length;
}

PlatformHash *posix_hash_begin() {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    if (!context) return nullptr;
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return nullptr;
    }
    return reinterpret_cast<PlatformHash *>(context);
}

bool posix_hash_add(PlatformHash *hash, const uint8_t *data, size_t bytes) {
    return EVP_DigestUpdate(reinterpret_cast<EVP_MD_CTX *>(hash), data, bytes) == 1;
}

bool posix_hash_finish(PlatformHash *hash, uint8_t *digest) {
    EVP_MD_CTX *context = reinterpret_cast<EVP_MD_CTX *>(hash);
    unsigned int length = 0;
    const bool finished = EVP_DigestFinal_ex(context, digest, &length) == 1 && length == kDigestBytes;
    EVP_MD_CTX_free(context);
    return finished;
}

PlatformKey *posix_key_import(const uint8_t *point) {
    unsigned char encoded[1 + kPublicPointBytes];
    encoded[0] = kUncompressedPoint;
    memcpy(encoded + 1, point, kPublicPointBytes);
    char group[] = "prime256v1";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY *key = nullptr;
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (!context) return nullptr;
    // The import decodes the point, which refuses one off the curve.
    if (EVP_PKEY_fromdata_init(context) != 1 ||
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM *>(parameters)) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(context);
    return reinterpret_cast<PlatformKey *>(key);
}

bool posix_signature_valid(PlatformKey *key, const uint8_t *digest, const uint8_t *signature) {
    constexpr size_t half = kSignatureBytes / 2;
    // r || s as libcrypto takes it: DER.
    ECDSA_SIG *pair = ECDSA_SIG_new();
    BIGNUM *r = BN_bin2bn(signature, half, nullptr);
    BIGNUM *s = BN_bin2bn(signature + half, half, nullptr);
    bool valid = false;
    if (pair && r && s && ECDSA_SIG_set0(pair, r, s) == 1) {
        r = s = nullptr;  // owned by pair now
        unsigned char *der = nullptr;
        const int der_length = i2d_ECDSA_SIG(pair, &der);
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new(reinterpret_cast<EVP_PKEY *>(key), nullptr);
        valid = der_length > 0 && context && EVP_PKEY_verify_init(context) == 1 &&
                EVP_PKEY_verify(context, der, static_cast<size_t>(der_length), digest, kDigestBytes) == 1;
        EVP_PKEY_CTX_free(context);
        OPENSSL_free(der);
    }
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(pair);
    return valid;
}

void posix_key_release(PlatformKey *key) { EVP_PKEY_free(reinterpret_cast<EVP_PKEY *>(key)); }
