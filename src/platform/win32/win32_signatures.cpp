// Signatures on Windows: CNG's SHA-256 and ECDSA P-256 from bcrypt.dll, and
// the key list in the host program's RCDATA resource.
#include <windows.h>
#include <bcrypt.h>

#include "platform/system_signatures.h"

namespace {

// An algorithm provider with its object, released together.
struct Win32Crypto {
    BCRYPT_ALG_HANDLE algorithm;
    void *object;  // the hash's or the key's handle
};

Win32Crypto *crypto_open(const wchar_t *algorithm) {
    auto *crypto = static_cast<Win32Crypto *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Win32Crypto)));
    if (crypto && BCryptOpenAlgorithmProvider(&crypto->algorithm, algorithm, nullptr, 0) != 0) {
        HeapFree(GetProcessHeap(), 0, crypto);
        crypto = nullptr;
    }
    return crypto;
}

void crypto_close(Win32Crypto *crypto) {
    BCryptCloseAlgorithmProvider(crypto->algorithm, 0);
    HeapFree(GetProcessHeap(), 0, crypto);
}

}  // namespace

uint32_t win32_carried_keys(char *buffer, uint32_t bytes) {
    if (bytes == 0) return 0;
    buffer[0] = 0;
    const HMODULE program = GetModuleHandleA(nullptr);
    const HRSRC found = FindResourceA(program, "VELMORA_KEYS", MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (!found) return 0;
    const HGLOBAL loaded = LoadResource(program, found);
    const char *keys = loaded ? static_cast<const char *>(LockResource(loaded)) : nullptr;
    const DWORD size = SizeofResource(program, found);
    uint32_t length = 0;
    if (keys) {
        while (length + 1 < bytes && length < size && keys[length] != 0) length++;
        CopyMemory(buffer, keys, length);
        buffer[length] = 0;
    }
    return length;
}

PlatformHash *win32_hash_begin() {
    Win32Crypto *crypto = crypto_open(BCRYPT_SHA256_ALGORITHM);
    if (crypto && BCryptCreateHash(crypto->algorithm, &crypto->object, nullptr, 0, nullptr, 0, 0) != 0) {
        crypto_close(crypto);
        crypto = nullptr;
    }
    return reinterpret_cast<PlatformHash *>(crypto);
}

bool win32_hash_add(PlatformHash *hash, const uint8_t *data, size_t bytes) {
    auto *crypto = reinterpret_cast<Win32Crypto *>(hash);
    return BCryptHashData(crypto->object, const_cast<PUCHAR>(data), static_cast<ULONG>(bytes), 0) == 0;
}

bool win32_hash_finish(PlatformHash *hash, uint8_t *digest) {
    auto *crypto = reinterpret_cast<Win32Crypto *>(hash);
    const bool finished = BCryptFinishHash(crypto->object, digest, kDigestBytes, 0) == 0;
    BCryptDestroyHash(crypto->object);
    crypto_close(crypto);
    return finished;
}

PlatformKey *win32_key_import(const uint8_t *point) {
    Win32Crypto *crypto = crypto_open(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!crypto) return nullptr;
    struct {
        BCRYPT_ECCKEY_BLOB header;
        uint8_t point[kPublicPointBytes];
    } blob;
    blob.header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    blob.header.cbKey = kPublicPointBytes / 2;
    CopyMemory(blob.point, point, kPublicPointBytes);
    if (BCryptImportKeyPair(crypto->algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &crypto->object,
                            reinterpret_cast<PUCHAR>(&blob), sizeof blob, 0) != 0) {
        crypto_close(crypto);
        return nullptr;
    }
    return reinterpret_cast<PlatformKey *>(crypto);
}

bool win32_signature_valid(PlatformKey *key, const uint8_t *digest, const uint8_t *signature) {
    auto *crypto = reinterpret_cast<Win32Crypto *>(key);
    return BCryptVerifySignature(crypto->object, nullptr, const_cast<PUCHAR>(digest), kDigestBytes,
                                 const_cast<PUCHAR>(signature), kSignatureBytes, 0) == 0;
}

void win32_key_release(PlatformKey *key) {
    auto *crypto = reinterpret_cast<Win32Crypto *>(key);
    BCryptDestroyKey(crypto->object);
    crypto_close(crypto);
}
