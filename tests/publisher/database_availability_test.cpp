// An outage as every connection of a program reports it: said once when it
// begins and once when it ends, however many connections and polls meet it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database_availability.h"

namespace {

using std::chrono::milliseconds;

TEST(DatabaseAvailability, SaysEachOutageOnceWithHowLongItLasted) {
    std::vector<std::string> said;
    DatabaseAvailability::Clock::time_point now{};
    DatabaseAvailability availability([&said](const std::string &message) { said.push_back(message); },
                                      [&now] { return now; });
    availability.reached();  // never away: nothing to say
    availability.lost("no server");
    now += milliseconds(2000);
    availability.lost("still no server");  // another connection, or a later poll
    now += milliseconds(1400);
    availability.reached();
    availability.reached();
    availability.lost("gone again");
    now += milliseconds(400);
    availability.reached();
    EXPECT_EQ(said, (std::vector<std::string>{"database unavailable: no server", "database back after 3 s",
                                              "database unavailable: gone again", "database back after 0 s"}));
}

// What a health check and the metrics read: when the outage under way
// began, and how many there were.
TEST(DatabaseAvailability, KnowsWhenTheOutageUnderWayBeganAndCountsOutagesAndReconnects) {
    DatabaseAvailability::Clock::time_point now{};
    DatabaseAvailability availability([](const std::string &) {}, [&now] { return now; });
    EXPECT_FALSE(availability.away_since());
    now += milliseconds(500);
    availability.lost("no server");
    now += milliseconds(2000);
    availability.lost("still no server");
    ASSERT_TRUE(availability.away_since());
    EXPECT_EQ(*availability.away_since(), DatabaseAvailability::Clock::time_point{} + milliseconds(500));
    availability.reconnected();
    availability.reached();
    EXPECT_FALSE(availability.away_since());
    availability.lost("gone again");
    EXPECT_EQ(*availability.away_since(), DatabaseAvailability::Clock::time_point{} + milliseconds(2500));
    EXPECT_EQ(availability.outages(), 2u);
    EXPECT_EQ(availability.reconnects(), 1u);
}

}  // namespace
