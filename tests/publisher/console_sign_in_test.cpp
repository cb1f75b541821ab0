// Failed sign-ins slowed on a clock the test sets, through Console::answer
// itself on each database: by the name from one address and by the address,
// never by the name alone; a device that has signed in keeps a budget of
// its own; and behind the trusted proxy, by the client the proxy names.
#include <map>

#include "changes/password_hash.h"
#include "console/console.h"
#include "console/console_answers.h"
#include "verb_runs.h"

namespace {

constexpr int64_t kStart = 1710072000;  // 2024-03-10 12:00 UTC
const char kProxy[] = "10.0.0.9";
const std::string kFormToken(64, 'a');  // any token of the right shape: the browser's own

ConsoleSettings test_settings() {
    ConsoleSettings settings;
    settings.trusted_proxy = kProxy;
    settings.sign_in.per_browser = {3, 10, 80};
    settings.sign_in.per_address = {6, 10, 80};
    settings.sign_in.forget_after = 1000;
    return settings;
}

// The cookie name's value as the answer sets it; empty when it sets none.
std::string set_cookie(const HttpAnswer &answer, const std::string &name) {
    for (const auto &[header, value] : answer.headers)
        if (header == "Set-Cookie" && value.rfind(name + "=", 0) == 0)
            return value.substr(name.size() + 1, value.find(';') - name.size() - 1);
    return "";
}

std::string header_of(const HttpAnswer &answer, const std::string &name) {
    for (const auto &[header, value] : answer.headers)
        if (header == name) return value;
    return "";
}

// One sign-in try: when, by which browser (its device cookie kept between
// tries), over which connection, and what the console answers.
struct Try {
    int64_t at;               // seconds after kStart
    const char *browser;
    const char *peer;         // the connection's address
    const char *forwarded;    // X-Forwarded-For, or null for none
    const char *name;
    const char *password;     // form-encoded
    int status;
    int64_t retry_after = 0;  // of a 429
};

struct Scenario {
    const char *what;
    std::vector<Try> tries;
};

const char kRight[] = "correct+horse", kWrong[] = "wrong";

class ConsoleSignIn : public VerbRuns {
protected:
    void SetUp() override {
        VerbRuns::SetUp();
        if (HasFatalFailure()) return;
        begin(0);
    }

    // A console on a database of its own, numbered, with ada and bob; no
    // browser holds a cookie yet.
    void begin(int number) {
        console_.reset();
        devices_.clear();
        choose_database(GetParam(), folder_, database_);
        if (GetParam() != kPostgres) database_ = folder_ + "/publish-" + std::to_string(number) + ".db";
        std::unique_ptr<Database> database = open();
        ASSERT_TRUE(database);
        static const std::string ada = hash_password("correct horse").value(), bob = hash_password("bob's own").value();
        database->add_user({"ada", ada, kStart});
        database->add_user({"bob", bob, kStart});
        console_ = std::make_unique<Console>(std::move(database), settings_);
    }

    HttpAnswer sign_in(const Try &step) {
        std::string cookies = "velmora_login=" + kFormToken;
        if (const std::string &device = devices_[step.browser]; !device.empty())
            cookies += "; velmora_device=" + device;
        HttpRequest request{"POST", "/login", step.peer, {{"Cookie", cookies}}, ""};
        if (step.forwarded) request.headers.push_back({"X-Forwarded-For", step.forwarded});
        request.body = "csrf=" + kFormToken + "&name=" + step.name + "&password=" + step.password;
        HttpAnswer answer = console_->answer(request, kStart + step.at).answer;
        if (std::string device = set_cookie(answer, kDeviceCookie); !device.empty()) devices_[step.browser] = device;
        return answer;
    }

    void play(const Scenario &scenario) {
        for (size_t i = 0; i < scenario.tries.size(); i++) {
            const Try &step = scenario.tries[i];
            const HttpAnswer answer = sign_in(step);
            EXPECT_EQ(answer.status, step.status) << scenario.what << ", try " << i + 1;
            if (answer.status != 429) continue;
            EXPECT_EQ(header_of(answer, "Retry-After"), std::to_string(step.retry_after))
                << scenario.what << ", try " << i + 1;
            EXPECT_NE(answer.body.find("Too many failed sign-ins: try again in "), std::string::npos);
        }
    }

    ConsoleSettings settings_ = test_settings();
    std::unique_ptr<Console> console_;
    std::map<std::string, std::string> devices_;  // browser to its device cookie
};

INSTANTIATE_TEST_SUITE_P(On, ConsoleSignIn, testing::ValuesIn(databases()), database_name);

const char kA[] = "203.0.113.1", kB[] = "203.0.113.2";

// With the test's limits: 3 failures free for a name from an address or a
// device, 6 for an address; then 10 s, doubling up to 80 s; forgotten after
// 1000 s without one.
const Scenario kScenarios[] = {
    {"an attacker's failures leave the user at another address free",
     {{0, "attacker", kA, nullptr, "ada", kWrong, 401},
      {0, "attacker", kA, nullptr, "ada", kWrong, 401},
      {0, "attacker", kA, nullptr, "ada", kWrong, 401},
      {0, "attacker", kA, nullptr, "ada", kRight, 429, 10},
      {0, "attacker", kA, nullptr, "guess1", kWrong, 401},
      {0, "attacker", kA, nullptr, "guess2", kWrong, 401},
      {0, "attacker", kA, nullptr, "guess3", kWrong, 401},
      {0, "attacker", kA, nullptr, "bob", kWrong, 429, 10},  // the address waits, for every name
      {0, "user", kB, nullptr, "ada", kRight, 303},
      {0, "other user", kB, nullptr, "bob", "bob%27s+own", 303}}},
    {"the same name from one address waits longer after each failure",
     {{0, "attacker", kA, nullptr, "ada", kWrong, 401},
      {0, "attacker", kA, nullptr, "ada", kWrong, 401},
      {0, "attacker", kA, nullptr, "ada", kWrong, 401},
      {0, "attacker", kA, nullptr, "ada", kWrong, 429, 10},
      {9, "attacker", kA, nullptr, "ada", kWrong, 429, 1},
      {10, "attacker", kA, nullptr, "ada", kWrong, 401},
      {10, "attacker", kA, nullptr, "ada", kWrong, 429, 20},
      {30, "attacker", kA, nullptr, "ada", kWrong, 401},
      {30, "attacker", kA, nullptr, "ada", kRight, 429, 40},
      {70, "attacker", kA, nullptr, "ada", kWrong, 401},
      {70, "attacker", kA, nullptr, "ada", kWrong, 429, 80},
      {150, "attacker", kA, nullptr, "ada", kWrong, 401},
      {150, "attacker", kA, nullptr, "ada", kWrong, 429, 80},  // no longer than the longest
      {230, "user", kA, nullptr, "ada", kRight, 303}}},
    {"a name no one has is slowed alike",
     {{0, "attacker", kA, nullptr, "nobody", kWrong, 401},
      {0, "attacker", kA, nullptr, "nobody", kWrong, 401},
      {0, "attacker", kA, nullptr, "nobody", kWrong, 401},
      {0, "attacker", kA, nullptr, "nobody", kWrong, 429, 10},
      {10, "attacker", kA, nullptr, "nobody", kWrong, 401},
      {10, "attacker", kA, nullptr, "nobody", kWrong, 429, 20}}},
    {"failures are forgotten after a quiet time",
     {{0, "user", kA, nullptr, "ada", kWrong, 401},
      {0, "user", kA, nullptr, "ada", kWrong, 401},
      {0, "user", kA, nullptr, "ada", kWrong, 401},
      {10, "user", kA, nullptr, "ada", kWrong, 401},
      {30, "user", kA, nullptr, "ada", kWrong, 401},
      // 1001 s quiet: the count starts again, three free.
      {1031, "user", kA, nullptr, "ada", kWrong, 401},
      {1031, "user", kA, nullptr, "ada", kWrong, 401},
      {1031, "user", kA, nullptr, "ada", kWrong, 401},
      {1031, "user", kA, nullptr, "ada", kRight, 429, 10}}},
    {"failures are kept through a quiet time just short of it",
     {{0, "user", kA, nullptr, "ada", kWrong, 401},
      {0, "user", kA, nullptr, "ada", kWrong, 401},
      {0, "user", kA, nullptr, "ada", kWrong, 401},
      {10, "user", kA, nullptr, "ada", kWrong, 401},
      {30, "user", kA, nullptr, "ada", kWrong, 401},
      {1030, "user", kA, nullptr, "ada", kWrong, 401},  // 1000 s quiet: the sixth failure
      {1030, "user", kA, nullptr, "ada", kRight, 429, 80}}},
    {"a device that signed in keeps its budget while its address without it waits",
     {{0, "user", kA, nullptr, "ada", kRight, 303},
      {0, "attacker", kA, nullptr, "ada", kWrong, 401},
      {0, "attacker", kA, nullptr, "ada", kWrong, 401},
      {0, "attacker", kA, nullptr, "ada", kWrong, 401},
      {0, "attacker", kA, nullptr, "guess1", kWrong, 401},
      {0, "attacker", kA, nullptr, "guess2", kWrong, 401},
      {0, "attacker", kA, nullptr, "guess3", kWrong, 401},
      {0, "attacker", kA, nullptr, "ada", kRight, 429, 10},
      {0, "user", kA, nullptr, "ada", kWrong, 401},  // its own first failure
      {0, "user", kA, nullptr, "ada", kRight, 303},
      // The device is ada's: for another name it is no device.
      {0, "user", kA, nullptr, "bob", "bob%27s+own", 429, 10},
      // Its own failures spend its own budget, and no one else's.
      {1, "user", kA, nullptr, "ada", kWrong, 401},
      {1, "user", kA, nullptr, "ada", kWrong, 401},
      {1, "user", kA, nullptr, "ada", kWrong, 401},
      {1, "user", kA, nullptr, "ada", kRight, 429, 10},
      {1, "other user", kB, nullptr, "ada", kRight, 303}}},
    {"X-Forwarded-For from a peer that is not the proxy is ignored",
     {{0, "attacker", "10.0.0.8", "203.0.113.11", "ada", kWrong, 401},
      {0, "attacker", "10.0.0.8", "203.0.113.12", "ada", kWrong, 401},
      {0, "attacker", "10.0.0.8", "203.0.113.13", "ada", kWrong, 401},
      {0, "attacker", "10.0.0.8", "203.0.113.14", "ada", kRight, 429, 10},
      {0, "user", kProxy, "203.0.113.14", "ada", kRight, 303}}},
    {"behind the trusted proxy, the client it names is the address",
     {{0, "attacker", kProxy, kA, "ada", kWrong, 401},
      {0, "attacker", kProxy, kA, "ada", kWrong, 401},
      {0, "attacker", kProxy, kA, "ada", kWrong, 401},
      {0, "attacker", kProxy, kA, "ada", kRight, 429, 10},
      {0, "user", kProxy, kB, "ada", kRight, 303},
      {0, "on the proxy", kProxy, nullptr, "bob", "bob%27s+own", 303}}},
    {"entries a client writes before the proxy's own change nothing",
     {{0, "attacker", kProxy, "198.51.100.1, 203.0.113.1", "ada", kWrong, 401},
      {0, "attacker", kProxy, "198.51.100.2, 203.0.113.1", "ada", kWrong, 401},
      {0, "attacker", kProxy, "203.0.113.2,203.0.113.1", "ada", kWrong, 401},
      {0, "attacker", kProxy, "203.0.113.2, 203.0.113.1", "ada", kRight, 429, 10},
      {0, "user", kProxy, "203.0.113.1, 203.0.113.2", "ada", kRight, 303}}},
};

TEST_P(ConsoleSignIn, SlowsFailuresByNameAndAddressOrByDevice) {
    for (size_t i = 0; i < std::size(kScenarios); i++) {
        if (i > 0) begin(static_cast<int>(i));
        play(kScenarios[i]);
    }
}

// Each failure, and the first refusal of each wait, by the address that
// tried; the tries refused after it write nothing.
TEST_P(ConsoleSignIn, RecordsFailedAndRefusedSignInsWithoutThePassword) {
    play({"failures and refusals",
          {{0, "attacker", kProxy, kA, "ada", "hunter2-secret", 401},
           {0, "attacker", kProxy, kA, "ada", "hunter2-secret", 401},
           {0, "attacker", kProxy, kA, "ada", "hunter2-secret", 401},
           {0, "attacker", kProxy, kA, "ada", "hunter2-secret", 429, 10},
           {5, "attacker", kProxy, kA, "ada", "hunter2-secret", 429, 5},
           {10, "attacker", kProxy, kA, "ada", "hunter2-secret", 401},
           {10, "attacker", kProxy, kA, "ada", "hunter2-secret", 429, 20},
           {11, "attacker", kProxy, kA, "ada", "hunter2-secret", 429, 19},
           {11, "attacker", kProxy, kA, "%FF%FE", "hunter2-secret", 401},
           {11, "user", kProxy, kB, "ada", kRight, 303}}});
    const struct {
        int64_t at;
        const char *what, *after;
    } expected[] = {
        {11, "sign-in failed", "name=(not UTF-8)"}, {10, "sign-in refused", "name=ada\nwait=20 s"},
        {10, "sign-in failed", "name=ada"},         {0, "sign-in refused", "name=ada\nwait=10 s"},
        {0, "sign-in failed", "name=ada"},          {0, "sign-in failed", "name=ada"},
        {0, "sign-in failed", "name=ada"},
    };
    const std::vector<AuditEntry> entries = open()->audit_entries(100, std::nullopt);
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); i++) {
        EXPECT_EQ(entries[i].at, kStart + expected[i].at) << i;
        EXPECT_EQ(entries[i].who, kA) << i;
        EXPECT_EQ(entries[i].what, expected[i].what) << i;
        EXPECT_EQ(entries[i].application, std::nullopt) << i;
        EXPECT_EQ(entries[i].after, expected[i].after) << i;
        for (const std::string &field : {entries[i].who, entries[i].before, entries[i].after})
            EXPECT_EQ(field.find("hunter2"), std::string::npos) << field;
    }
}

TEST_P(ConsoleSignIn, KeepsTheDeviceCookieOnlyAsAHash) {
    const Try right = {0, "user", kA, nullptr, "ada", kRight, 303};
    const HttpAnswer first = sign_in(right);
    const std::string device = set_cookie(first, kDeviceCookie);
    ASSERT_EQ(device.size(), 64u);
    bool attributes = false;
    for (const auto &[header, value] : first.headers)
        attributes |= value == "velmora_device=" + device + "; Path=/login; HttpOnly; SameSite=Strict; Max-Age=" +
                                   std::to_string(settings_.sign_in.device_lifetime);
    EXPECT_TRUE(attributes);
    std::unique_ptr<Database> database = open();
    EXPECT_FALSE(database->device(device));
    ASSERT_TRUE(database->device(token_hash(device)));
    EXPECT_EQ(database->device(token_hash(device))->user_name, "ada");
    // Known again, the browser keeps the cookie it has.
    EXPECT_EQ(set_cookie(sign_in(right), kDeviceCookie), "");
}

}  // namespace
