// Whom a request comes from: the connection, or behind the trusted proxy
// the entry the proxy appended to X-Forwarded-For, whatever the client
// wrote before it.
#include "http/client_address.h"

#include <gtest/gtest.h>

namespace {

const std::string kProxy = "10.0.0.9";

TEST(ClientAddress, TakesTheProxysEntryOnlyFromTheProxy) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char *peer;
        std::string trusted;
        Headers headers;
        const char *client;
    } cases[] = {
        {"10.0.0.9", "", {{"X-Forwarded-For", "203.0.113.1"}}, "10.0.0.9"},  // no proxy trusted
        {"10.0.0.8", kProxy, {{"X-Forwarded-For", "203.0.113.1"}}, "10.0.0.8"},  // not from the proxy
        {"10.0.0.9", kProxy, {{"X-Forwarded-For", "203.0.113.1"}}, "203.0.113.1"},
        {"10.0.0.9", kProxy, {{"x-forwarded-for", " \t203.0.113.1 "}}, "203.0.113.1"},
        // What the client wrote comes first; the proxy appends what it saw.
        {"10.0.0.9", kProxy, {{"X-Forwarded-For", "198.51.100.7, 198.51.100.8,203.0.113.1"}}, "203.0.113.1"},
        {"10.0.0.9", kProxy, {{"X-Forwarded-For", "198.51.100.7"}, {"X-Forwarded-For", "203.0.113.1"}},
         "203.0.113.1"},
        {"10.0.0.9", kProxy, {{"X-Forwarded-For", "2001:DB8:0::1"}}, "2001:db8::1"},
        // A proxy that says nothing usable is its own client.
        {"10.0.0.9", kProxy, {}, "10.0.0.9"},
        {"10.0.0.9", kProxy, {{"X-Forwarded-For", ""}}, "10.0.0.9"},
        {"10.0.0.9", kProxy, {{"X-Forwarded-For", "203.0.113.1, "}}, "10.0.0.9"},
        {"10.0.0.9", kProxy, {{"X-Forwarded-For", "unknown"}}, "10.0.0.9"},
        {"10.0.0.9", kProxy, {{"X-Forwarded-For", "203.0.113.1:4711"}}, "10.0.0.9"},
        {"10.0.0.9", kProxy, {{"X-Forwarded", "203.0.113.1"}}, "10.0.0.9"},
    };
    for (const auto &c : cases) {
        HttpRequest request{"POST", "/login", c.peer, c.headers, ""};
        const std::string said = c.headers.empty() ? "(none)" : c.headers.back().second;
        EXPECT_EQ(client_address(request, c.trusted), c.client) << c.peer << " " << said;
    }
}

TEST(ClientAddress, SpellsEachAddressOneWay) {
    const struct {
        const char *text;
        std::optional<std::string> spelled;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"2001:DB8:0:0::7", "2001:db8::7"},
        {"1.2.3", std::nullopt},    {"localhost", std::nullopt}, {"", std::nullopt},
        {" 1.2.3.4", std::nullopt}, {"1.2.3.4 ", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(address_text(c.text), c.spelled) << '"' << c.text << '"';
}

}  // namespace
