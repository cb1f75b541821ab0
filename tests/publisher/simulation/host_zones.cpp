#include "host_zones.h"

#include <cstdio>
#include <ctime>

#include "test_platform.h"

namespace {

HostZone zone_of(int offset_minutes) {
    const char sign = offset_minutes < 0 ? '-' : '+';
    const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    char name[16], posix[32];
    snprintf(name, sizeof name, "UTC%c%02d:%02d", sign, magnitude / 60, magnitude % 60);
    // A TZ offset is west of UTC: its sign is the other way round.
    snprintf(posix, sizeof posix, "<%c%02d%02d>%c%02d:%02d", sign, magnitude / 60, magnitude % 60,
             sign == '+' ? '-' : '+', magnitude / 60, magnitude % 60);
    return {offset_minutes, name, posix};
}

std::vector<HostZone> make_zones() {
    std::vector<HostZone> zones;
    for (int hours = -12; hours <= 14; hours++) {
        zones.push_back(zone_of(hours * 60));
        // Newfoundland, India, Nepal, central Australia, Chatham.
        for (const int extra : {-3 * 60 - 30, 5 * 60 + 30, 5 * 60 + 45, 9 * 60 + 30, 12 * 60 + 45})
            if (extra > hours * 60 && extra < (hours + 1) * 60) zones.push_back(zone_of(extra));
    }
    return zones;
}

}  // namespace

const std::vector<HostZone> &host_zones() {
    static const std::vector<HostZone> zones = make_zones();
    return zones;
}

const HostZone &publisher_zone() {
    static const HostZone utc = zone_of(0);
    return utc;
}

void set_clock(int64_t now, const HostZone &zone) {
    static std::string current;
    if (zone.posix != current) {
        TestPlatform::use_time_zone(zone.posix.c_str());
        current = zone.posix;
    }
    TestPlatform::get().set_now(now);
}

std::string time_text(int64_t time, const HostZone &zone) {
    const time_t seconds = static_cast<time_t>(time + int64_t{zone.offset_minutes} * 60);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}
