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

}  // namespace
