#include "publishing/signing_key.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

struct SigningKey::Pkey {
    EVP_PKEY *key;
};

namespace {

constexpr size_t kCoordinateBytes = 32;  // of P-256

// The crypto library's error queue is per thread: a failure read here is
// not left to be read as another's.
std::string crypto_failure(const std::string &what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code) return what;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return what + " (" + text + ")";
}

template <class T, void (*Free)(T *)>
struct Freed {
    T *held;
    explicit Freed(T *p) : held(p) {}
    ~Freed() {
        if (held) Free(held);
    }
    Freed(const Freed &) = delete;
    Freed &operator=(const Freed &) = delete;
    T *release() {
        T *p = held;
        held = nullptr;
        return p;
    }
};
using FreedPkey = Freed<EVP_PKEY, EVP_PKEY_free>;
using FreedBio = Freed<BIO, BIO_free_all>;
using FreedBignum = Freed<BIGNUM, BN_free>;
using FreedSignature = Freed<ECDSA_SIG, ECDSA_SIG_free>;
using FreedDigest = Freed<EVP_MD_CTX, EVP_MD_CTX_free>;

// An encrypted key would make the library ask a terminal for a passphrase:
// serve has none to give.
int no_passphrase(char *, int, int, void *) { return -1; }

bool is_p256(EVP_PKEY *key) {
    if (!EVP_PKEY_is_a(key, "EC")) return false;
    char group[64];
    size_t length = 0;
    if (!EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length)) return false;
    return strcmp(group, "prime256v1") == 0 || strcmp(group, "P-256") == 0;
}

bool coordinate(EVP_PKEY *key, const char *name, unsigned char *out) {
    BIGNUM *value = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &value)) return false;
    FreedBignum freed(value);
    return BN_bn2binpad(value, out, kCoordinateBytes) == static_cast<int>(kCoordinateBytes);
}

// The whole of text to fd; false with errno when it cannot.
bool write_all(int fd, const char *text, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, text, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The key as PEM PKCS#8; the caller cleanses it.
std::optional<std::string> pem_text(EVP_PKEY *key) {
    FreedBio memory(BIO_new(BIO_s_mem()));
    if (!memory.held || !PEM_write_bio_PrivateKey(memory.held, key, nullptr, nullptr, 0, nullptr, nullptr))
        return std::nullopt;
    char *data = nullptr;
    const long size = BIO_get_mem_data(memory.held, &data);
    if (size <= 0) return std::nullopt;
    std::string text(data, static_cast<size_t>(size));
    OPENSSL_cleanse(data, static_cast<size_t>(size));
    return text;
}

void cleanse(std::string &secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
}

}  // namespace

SigningKey::~SigningKey() {
    EVP_PKEY_free(key_->key);
    delete key_;
}

std::string SigningKey::public_key_text() const {
    unsigned char point[2 * kCoordinateBytes];
    if (!coordinate(key_->key, OSSL_PKEY_PARAM_EC_PUB_X, point) ||
        !coordinate(key_->key, OSSL_PKEY_PARAM_EC_PUB_Y, point + kCoordinateBytes)) {
        ERR_clear_error();
        return "";
    }
    return kPublicKeyPrefix + base64_text(std::string(reinterpret_cast<const char *>(point), sizeof point));
}

std::optional<std::string> SigningKey::sign(const std::string &message) const {
    FreedDigest digest(EVP_MD_CTX_new());
    size_t size = 0;
    if (!digest.held || EVP_DigestSignInit(digest.held, nullptr, EVP_sha256(), nullptr, key_->key) != 1 ||
        EVP_DigestSign(digest.held, nullptr, &size, reinterpret_cast<const unsigned char *>(message.data()),
                       message.size()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::string der(size, '\0');
    unsigned char *der_bytes = reinterpret_cast<unsigned char *>(der.data());
    if (EVP_DigestSign(digest.held, der_bytes, &size, reinterpret_cast<const unsigned char *>(message.data()),
                       message.size()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    const unsigned char *reading = der_bytes;
    FreedSignature signature(d2i_ECDSA_SIG(nullptr, &reading, static_cast<long>(size)));
    if (!signature.held) {
        ERR_clear_error();
        return std::nullopt;
    }
    const BIGNUM *r = nullptr, *s = nullptr;
    ECDSA_SIG_get0(signature.held, &r, &s);
    unsigned char raw[2 * kCoordinateBytes];
    if (BN_bn2binpad(r, raw, kCoordinateBytes) != static_cast<int>(kCoordinateBytes) ||
        BN_bn2binpad(s, raw + kCoordinateBytes, kCoordinateBytes) != static_cast<int>(kCoordinateBytes))
        return std::nullopt;
    return std::string(reinterpret_cast<const char *>(raw), sizeof raw);
}

Refusable<std::shared_ptr<const SigningKey>> generate_signing_key(const std::string &path) {
    FreedPkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key.held) return Refusal{crypto_failure("cannot make a P-256 key")};
    std::optional<std::string> pem = pem_text(key.held);
    if (!pem) return Refusal{crypto_failure("cannot write the key as PEM")};
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        cleanse(*pem);
        if (error == EEXIST) return Refusal{path + " exists already: a key is never written over, choose another file"};
        return Refusal{"cannot create " + path + ": " + strerror(error)};
    }
    // The umask may have taken more than group and other: the owner must
    // still read it.
    const bool written = fchmod(fd, 0600) == 0 && write_all(fd, pem->data(), pem->size()) && fsync(fd) == 0;
    const int error = errno;
    cleanse(*pem);
    if (close(fd) != 0 || !written) {
        unlink(path.c_str());
        return Refusal{"cannot write " + path + ": " + strerror(written ? errno : error)};
    }
    return std::shared_ptr<const SigningKey>(new SigningKey(new SigningKey::Pkey{key.release()}));
}

Refusable<std::shared_ptr<const SigningKey>> read_signing_key(const std::string &path) {
    // Not blocking: a pipe or device named by mistake is refused, not waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Refusal{"cannot open the key file " + path + ": " + strerror(errno)};
    struct stat status;
    std::string pem;
    std::optional<Refusal> refusal;
    if (fstat(fd, &status) != 0) {
        refusal = Refusal{"cannot read the key file " + path + ": " + strerror(errno)};
    } else if (!S_ISREG(status.st_mode)) {
        refusal = Refusal{"the key file " + path + " is not a file"};
    } else if (status.st_mode & 077) {
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        refusal = Refusal{"the key file " + path + " may be read or written by others (mode " + mode +
                          "): a signing key must be its owner's alone; chmod 600 " + path};
    } else {
        char chunk[4096];
        for (;;) {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) refusal = Refusal{"cannot read the key file " + path + ": " + strerror(errno)};
            if (got <= 0) break;
            pem.append(chunk, static_cast<size_t>(got));
            if (pem.size() > kMostKeyFileBytes) {
                refusal = Refusal{"the key file " + path + " is too long for a key"};
                break;
            }
        }
        OPENSSL_cleanse(chunk, sizeof chunk);
    }
    close(fd);
    if (refusal) {
        cleanse(pem);
        return *refusal;
    }
    Refusable<std::shared_ptr<const SigningKey>> key = signing_key_from_pem(pem);
    cleanse(pem);
    if (!key) return refusal_of("the key file " + path, key.refusal());
    return key;
}

Refusable<std::shared_ptr<const SigningKey>> signing_key_from_pem(const std::string &pem) {
    if (pem.size() > kMostKeyFileBytes) return Refusal{"too long for a key"};
    FreedBio memory(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!memory.held) return Refusal{crypto_failure("cannot read it")};
    FreedPkey key(PEM_read_bio_PrivateKey(memory.held, nullptr, no_passphrase, nullptr));
    if (!key.held) return Refusal{crypto_failure("holds no private key in PEM without a passphrase")};
    ERR_clear_error();
    if (!is_p256(key.held)) {
        ERR_clear_error();
        return Refusal{"holds a key of another kind than ECDSA P-256"};
    }
    return std::shared_ptr<const SigningKey>(new SigningKey(new SigningKey::Pkey{key.release()}));
}

std::string base64_text(const std::string &bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int size =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()),
                        reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(size));
    return text;
}
