// The console's passwords as Argon2id hashes, and its session tokens.
#include "changes/password_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kPassword = "correct horse battery";

bool is_hex(const std::string &text, size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(PasswordHash, OnlyTheRightPasswordMatches) {
    const std::optional<std::string> hash = hash_password(kPassword);
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u) << *hash;
    EXPECT_EQ(hash->find(kPassword), std::string::npos);
    EXPECT_TRUE(password_matches(*hash, kPassword));
    for (const std::string &wrong : {std::string("correct horse batterY"), std::string("correct horse battery "),
                                     std::string("correct horse"), std::string(), kPassword + std::string(1, '\0')})
        EXPECT_FALSE(password_matches(*hash, wrong)) << wrong;
}

// Each hash has a salt of its own: equal passwords do not show as equal.
TEST(PasswordHash, TwoHashesOfOnePasswordDiffer) {
    const std::optional<std::string> first = hash_password(kPassword), second = hash_password(kPassword);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(password_matches(*second, kPassword));
}

TEST(PasswordHash, ADamagedHashMatchesNothing) {
    const std::string hash = hash_password(kPassword).value();
    // Not the last digit: some of its bits may be unused.
    std::string digest_changed = hash;
    char &digit = digest_changed[hash.size() - 10];
    digit = digit == 'A' ? 'B' : 'A';
    std::string salt_changed = hash;
    const size_t salt = hash.rfind('$', hash.rfind('$') - 1) + 1;
    salt_changed[salt] = salt_changed[salt] == 'A' ? 'B' : 'A';
    const std::string damaged[] = {
        "",
        "$argon2id$",
        hash.substr(0, hash.size() - 1),
        hash.substr(0, hash.size() / 2),
        digest_changed,
        salt_changed,
        hash + "A",
        hash + std::string(1, '\0') + "tail",
        std::string(hash).replace(hash.find("m="), 2, "x="),
        std::string(hash).replace(0, 9, "$argon2i"),
        hash + std::string(200, 'A'),
        "plain text, never hashed",
    };
    for (const std::string &text : damaged) EXPECT_FALSE(password_matches(text, kPassword)) << text;
}

TEST(SessionToken, TokensAreRandomAndStoredAsTheirHash) {
    const std::string token = random_token(), other = random_token();
    EXPECT_TRUE(is_hex(token, 64)) << token;
    EXPECT_NE(token, other);
    const std::string stored = token_hash(token);
    EXPECT_TRUE(is_hex(stored, 64)) << stored;
    EXPECT_NE(stored, token);
    EXPECT_EQ(token_hash(token), stored);  // found again by the token the browser sends
    EXPECT_NE(token_hash(other), stored);
}

}  // namespace
