// The time zones simulated hosts live in, and the test platform's clock set
// to one of them: the library's date code reads the clock and the zone
// through the platform, so a host's "today" is what that code says at the
// instant and zone set here.
#ifndef VELMORA_TESTS_SIMULATION_HOST_ZONES_H
#define VELMORA_TESTS_SIMULATION_HOST_ZONES_H

#include <cstdint>
#include <string>
#include <vector>

struct HostZone {
    int offset_minutes;  // east of UTC
    std::string name;    // "UTC+05:30"
    std::string posix;   // the same as a TZ value: "<+0530>-05:30"
};

// Every whole hour from UTC-12 to UTC+14, and the half and quarter hours
// that real zones use, from the west.
const std::vector<HostZone> &host_zones();

// UTC, where the publisher's own checks are made.
const HostZone &publisher_zone();

// The test platform's clock at now, its local time that of zone. Switches
// the process's zone only when it differs from the last one set.
void set_clock(int64_t now, const HostZone &zone);

// YYYY-MM-DD HH:MM of a time in a zone, for stories.
std::string time_text(int64_t time, const HostZone &zone);

#endif  // VELMORA_TESTS_SIMULATION_HOST_ZONES_H
