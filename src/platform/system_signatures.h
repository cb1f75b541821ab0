// The signature entries of the system's own table: the keys the host program
// carries, and the system's own SHA-256 and P-256 verification.
#ifndef VELMORA_SYSTEM_SIGNATURES_H
#define VELMORA_SYSTEM_SIGNATURES_H

#include "platform/platform.h"
#include "platform/system_entry.h"

uint32_t SYSTEM_ENTRY(carried_keys)(char *buffer, uint32_t bytes);
PlatformHash *SYSTEM_ENTRY(hash_begin)();
bool SYSTEM_ENTRY(hash_add)(PlatformHash *hash, const uint8_t *data, size_t bytes);
bool SYSTEM_ENTRY(hash_finish)(PlatformHash *hash, uint8_t *digest);
PlatformKey *SYSTEM_ENTRY(key_import)(const uint8_t *point);
bool SYSTEM_ENTRY(signature_valid)(PlatformKey *key, const uint8_t *digest, const uint8_t *signature);
void SYSTEM_ENTRY(key_release)(PlatformKey *key);

#endif  // VELMORA_SYSTEM_SIGNATURES_H
