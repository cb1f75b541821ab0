// Passwords kept only as Argon2id hashes, and the random tokens of console
// sessions, kept server-side only as hashes: a copy of the database gives
// neither a password nor a session.
#ifndef VELMORA_PUBLISHER_PASSWORD_HASH_H
#define VELMORA_PUBLISHER_PASSWORD_HASH_H

#include <optional>
#include <string>

// The password's Argon2id hash in its text form ("$argon2id$..."), salted
// afresh each time; nothing when libsodium cannot start or the memory for
// it cannot be had.
std::optional<std::string> hash_password(const std::string &password);

// Whether password is the one hash was made of; false for a damaged hash.
bool password_matches(const std::string &hash, const std::string &password);

// Overwrites a secret's bytes before its memory is let go.
void wipe_secret(std::string &secret);

// Whether text is shaped as random_token makes them: a cookie sent back is
// looked up only then.
bool random_token_shaped(const std::string &text);

// 32 random bytes as 64 lowercase hex digits. These two throw
// std::runtime_error when libsodium cannot start.
std::string random_token();

// A token as it is stored: its BLAKE2b hash, 64 hex digits. Tokens are
// random and long, so a fast unsalted hash is enough.
std::string token_hash(const std::string &token);

#endif  // VELMORA_PUBLISHER_PASSWORD_HASH_H
