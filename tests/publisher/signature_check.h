// A host's check of a signed feed, written for the tests from the wire
// format alone with libcrypto: the signature line read strictly, the
// public key text, and the ECDSA verification of the signed message.
#ifndef VELMORA_TESTS_PUBLISHER_SIGNATURE_CHECK_H
#define VELMORA_TESTS_PUBLISHER_SIGNATURE_CHECK_H

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <optional>
#include <string>

struct SignatureLine {
    std::string signed_at;  // as written
    std::string signature;  // the 64 bytes r || s
    std::string rest;       // the body after the line
};

// The body of an HTTP answer: after the first empty line.
inline std::string answer_body(const std::string &answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

// 88 characters of standard base64 with "==" to 64 bytes; none otherwise.
inline std::optional<std::string> decoded_64_bytes(const std::string &text) {
    if (text.size() != 88 || text.compare(86, 2, "==") != 0) return std::nullopt;
    unsigned char bytes[66];
    if (EVP_DecodeBlock(bytes, reinterpret_cast<const unsigned char *>(text.data()), 88) != 66) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(bytes), 64);
}

// "// velmora-signature 1 <signed-at> <signature>\n" (a "\r" allowed before
// the "\n") at the start of body; none when it is not there or malformed.
inline std::optional<SignatureLine> signature_line(const std::string &body) {
    const size_t newline = body.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    std::string line = body.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string prefix = "// velmora-signature 1 ";
    if (line.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const size_t blank = line.find(' ', prefix.size());
    if (blank == std::string::npos) return std::nullopt;
    const std::string at = line.substr(prefix.size(), blank - prefix.size());
    if (at.empty() || at.size() > 10 || at.find_first_not_of("0123456789") != std::string::npos ||
        (at.size() > 1 && at[0] == '0') || std::stoull(at) > 4294967295ull)
        return std::nullopt;
    const std::optional<std::string> signature = decoded_64_bytes(line.substr(blank + 1));
    if (!signature) return std::nullopt;
    return SignatureLine{at, *signature, body.substr(newline + 1)};
}

// Whether the signed body verifies for the application's name bytes with
// the public key text ("velmora-p256:" and base64 of X || Y).
inline bool signature_verifies(const std::string &body, const std::string &name_bytes, const std::string &key_text) {
    const std::string prefix = "velmora-p256:";
    const std::optional<SignatureLine> line = signature_line(body);
    if (!line || key_text.size() != 101 || key_text.compare(0, prefix.size(), prefix) != 0) return false;
    const std::optional<std::string> point = decoded_64_bytes(key_text.substr(prefix.size()));
    if (!point) return false;
    const std::string encoded = "\x04" + *point;

    bool verified = false;
    OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
    OSSL_PARAM *params = nullptr;
    EVP_PKEY_CTX *from = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *key = nullptr;
    ECDSA_SIG *signature = ECDSA_SIG_new();
    unsigned char *der = nullptr;
    EVP_MD_CTX *digest = EVP_MD_CTX_new();
    const auto *raw = reinterpret_cast<const unsigned char *>(line->signature.data());
    BIGNUM *r = BN_bin2bn(raw, 32, nullptr), *s = BN_bin2bn(raw + 32, 32, nullptr);
    if (build && from && signature && digest && r && s &&
        OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) &&
        OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), encoded.size()) &&
        (params = OSSL_PARAM_BLD_to_param(build)) && EVP_PKEY_fromdata_init(from) == 1 &&
        EVP_PKEY_fromdata(from, &key, EVP_PKEY_PUBLIC_KEY, params) == 1 && ECDSA_SIG_set0(signature, r, s) == 1) {
        r = s = nullptr;  // the signature owns them now
        const int der_size = i2d_ECDSA_SIG(signature, &der);
        const std::string message =
            "velmora-feed-signature 1\n" + name_bytes + "\n" + line->signed_at + "\n" + line->rest;
        verified = der_size > 0 && EVP_DigestVerifyInit(digest, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                   EVP_DigestVerify(digest, der, static_cast<size_t>(der_size),
                                    reinterpret_cast<const unsigned char *>(message.data()), message.size()) == 1;
    }
    BN_free(r);
    BN_free(s);
    OPENSSL_free(der);
    EVP_MD_CTX_free(digest);
    ECDSA_SIG_free(signature);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(from);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    ERR_clear_error();
    return verified;
}

#endif  // VELMORA_TESTS_PUBLISHER_SIGNATURE_CHECK_H
