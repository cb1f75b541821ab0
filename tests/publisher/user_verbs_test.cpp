// user add, passwd, remove and list, the password given on standard input
// as a script gives it, on each database.
#include "changes/password_hash.h"
#include "verb_runs.h"

namespace {

// Inherits the run that takes standard input and returns the status with both outputs; the
// separate name gives these tests their own instances per database.
class UserVerbs : public VerbRuns {};

INSTANTIATE_TEST_SUITE_P(On, UserVerbs, testing::ValuesIn(databases()), database_name);

const std::string kAlicePassword = "correct horse";
const std::string kAliceNewPassword = "new password 2";

TEST_P(UserVerbs, AddPasswdRemoveAndList) {
    // The steps run in order on one database and build on each other: the second add of alice
    // fails because the first succeeded, and carol can be removed only once. Status 1 is a refusal
    // and 2 a wrong number of words. Passwords of 8 characters and of 1024 bytes are taken, the
    // latter without a line end.
    const VerbStep steps[] = {
        {{"user", "list"}, "", 0, "", ""},
        {{"user", "add", "alice"}, kAlicePassword + "\n", 0, "added user \"alice\"", ""},
        {{"user", "add", "alice"}, "another password\n", 1, "", "exists already"},
        {{"user", "add", "bob"}, "short\n", 1, "", "is 5 characters long: give one of at least 8"},
        // Characters, not bytes: 7 of two bytes each.
        {{"user", "add", "bob"}, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\n", 1, "", "is 7 characters long"},
        {{"user", "add", "bob"}, "", 1, "", "the password is empty"},
        {{"user", "add", "bob"}, "\n", 1, "", "the password is empty"},
        {{"user", "add", "bob"}, "\r\n", 1, "", "the password is empty"},
        {{"user", "add", "bob"}, std::string(1025, 'x') + "\n", 1, "", "longer than 1024 bytes"},
        {{"user", "add", ""}, "long enough\n", 1, "", "name is empty"},
        {{"user", "add", "b\tob"}, "long enough\n", 1, "", "control character"},
        {{"user", "add", "b\x7f"}, "long enough\n", 1, "", "control character"},
        {{"user", "add", "b\xff"}, "long enough\n", 1, "", "not UTF-8"},
        {{"user", "add"}, "long enough\n", 2, "", "usage:"},
        {{"user", "add", "bob", "carol"}, "long enough\n", 2, "", "usage:"},
        // One line is read: what follows it is not part of the password.
        {{"user", "add", "b\u00f6b"}, "exactly8\r\nsecond line\n", 0, "added user", ""},
        {{"user", "add", "carol"}, std::string(1024, 'y'), 0, "added user", ""},
        {{"user", "passwd", "alice"}, "tiny\n", 1, "", "at least 8"},
        {{"user", "passwd", "alice"}, kAliceNewPassword + "\n", 0, "set a new password for user \"alice\"", ""},
        {{"user", "passwd", "nobody"}, "long enough\n", 1, "", "no user \"nobody\""},
        {{"user", "remove", "carol"}, "", 0, "removed user \"carol\"", ""},
        {{"user", "remove", "carol"}, "", 1, "", "no user \"carol\""},
        {{"user", "list"}, "", 0, "alice\tadded ", ""},
    };
    for (const VerbStep &step : steps) {
        const VerbRun result = run(step.words, step.input);
        const std::string words = words_of(step.words);
        EXPECT_EQ(result.status, step.status) << words << "\n" << result.err;
        EXPECT_NE(result.out.find(step.out), std::string::npos) << words << "\n" << result.out;
        EXPECT_NE(result.err.find(step.err), std::string::npos) << words << "\n" << result.err;
        // A password is never said back, nor any hash.
        std::string password = step.input.substr(0, step.input.find_first_of("\r\n"));
        // An empty password would be found at position 0 of any output, so it has to be skipped.
        // In this table only the empty ones are shorter than 4; "tiny" is still checked.
        if (password.size() >= 4) {
            EXPECT_EQ(result.out.find(password), std::string::npos) << words;
            EXPECT_EQ(result.err.find(password), std::string::npos) << words;
        }
        EXPECT_EQ((result.out + result.err).find("$argon2"), std::string::npos) << words;
    }
    // The last step looks only for alice in the list; this makes sure that the removed carol is
    // gone from it.
    EXPECT_EQ(run({"user", "list"}).out.find("carol"), std::string::npos);

    // Only the hash of the line, without its line end, is stored.
    std::unique_ptr<Database> database = open();
    ASSERT_TRUE(database);
    // Reads what the verbs left in the database, since their messages alone do not prove what was
    // stored.
    const std::optional<User> alice = database->user("alice"), bob = database->user("b\u00f6b");
    ASSERT_TRUE(alice && bob);
    EXPECT_EQ(alice->password_hash.rfind("$argon2id$", 0), 0u);
    // The new password matches and the old one does not, so passwd replaced the hash that add had
    // stored.
    EXPECT_TRUE(password_matches(alice->password_hash, kAliceNewPassword));
    EXPECT_FALSE(password_matches(alice->password_hash, kAlicePassword));
    // The input was "exactly8\r\nsecond line\n"; a match with the bare word shows that the
    // carriage return was cut off too.
    EXPECT_TRUE(password_matches(bob->password_hash, "exactly8"));
    EXPECT_FALSE(database->user("carol"));
    // Every add of plain "bob" was refused, so a user found here would mean that a refusal had
    // still written something.
    EXPECT_FALSE(database->user("bob"));
}

// Whoever signed in with the old password, or as a removed user, is out;
// the other users' sessions stay.
TEST_P(UserVerbs, PasswdAndRemoveEndTheUsersSessions) {
    for (const char *name : {"alice", "bob"}) ASSERT_EQ(run({"user", "add", name}, "long enough\n").status, 0);
    {
        // The block closes this connection before the verbs below open the database in processes
        // of their own.
        std::unique_ptr<Database> database = open();
        ASSERT_TRUE(database);
        // Two sessions for each user let the counts tell whose were ended: ending everybody's
        // would make passwd report 4.
        const ConsoleSession sessions[] = {{"a1", "alice", 10, 10, "c1"},
                                           {"a2", "alice", 20, 20, "c2"},
                                           {"b1", "bob", 30, 30, "c3"},
                                           {"b2", "bob", 40, 40, "c4"}};
        for (const ConsoleSession &session : sessions) database->add_session(session);
    }
    const VerbRun passwd = run({"user", "passwd", "alice"}, "another password\n");
    EXPECT_EQ(passwd.status, 0) << passwd.err;
    EXPECT_NE(passwd.out.find("ended 2 console sessions"), std::string::npos) << passwd.out;
    // A count of 2 here also shows that the new password for alice left bob's sessions alone.
    const VerbRun remove = run({"user", "remove", "bob"});
    EXPECT_EQ(remove.status, 0) << remove.err;
    EXPECT_NE(remove.out.find("ended 2 console sessions"), std::string::npos) << remove.out;
    // Opened again after both verbs, so that the lookups read what those processes left behind.
    std::unique_ptr<Database> database = open();
    ASSERT_TRUE(database);
    for (const char *token : {"a1", "a2", "b1", "b2"}) EXPECT_FALSE(database->session(token)) << token;
    // The earlier sessions of alice ended with her password change, so a new one is needed to see
    // that remove ends hers as well. This connection stays open meanwhile and must see the other
    // process's change.
    database->add_session({"a3", "alice", 50, 50, "c5"});
    EXPECT_EQ(run({"user", "remove", "alice"}).status, 0);
    EXPECT_FALSE(database->session("a3"));
}

}  // namespace
