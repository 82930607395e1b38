#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform.h"
#include "toolbox.h"

namespace {

// The tick count agrees with the time of day: 1 193 180 / 65 536 a second.
TEST(Clock, TickCountFollowsTheTimeOfDay) {
    for (int tries = 0; tries < 3; tries++) {
        std::string before = TimeOfDayText();
        uint32_t ticks = BiosTickCount();
        if (TimeOfDayText() != before) continue;  // a second boundary in between
        int seconds = std::stoi(before.substr(0, 2)) * 3600 + std::stoi(before.substr(3, 2)) * 60 +
                      std::stoi(before.substr(6, 2));
        EXPECT_GE(ticks, (uint32_t)(seconds * 1193180.0 / 65536));
        EXPECT_LE(ticks, (uint32_t)((seconds + 1) * 1193180.0 / 65536) + 1);
        EXPECT_LT(ticks, 1573041u);
        return;
    }
}

TEST(Clock, TickDelayWaitsForTickChanges) {
    uint32_t start = BiosTickCount();
    TickDelay(0);
    TickDelay(-5);
    TickDelay(3);
    uint32_t end = BiosTickCount();
    if (end >= start) {  // else midnight passed: the count began again
        EXPECT_GE(end - start, 3u);
    }
    int ms = MillisecondsUntilNextSecond();
    EXPECT_GE(ms, 1);
    EXPECT_LE(ms, 1000);
    EXPECT_EQ(TimeOfDayText().size(), 8u);
}

// The signal-safe local time reckons without the time zone's routines, from
// the offset the last wait saw: in whole-hour zones, half-hour ones, zones
// far enough east or west to be on another date than UTC, and with summer
// time, it gives what strftime gives.
TEST(Clock, SignalSafeLocalTimeAgreesWithTheTimeZone) {
    const char* saved = getenv("TZ");
    std::string before = saved ? saved : "";
    for (const char* zone : {"UTC0", "ABC-05:30", "XYZ-14", "XYZ+12", "EST5EDT,M3.2.0,M11.1.0", "NPT-05:45"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        std::string safe, expected;
        for (int tries = 0; tries < 3; tries++) {
            WaitForActivity(0);  // a wait notes the offset
            char text[20];
            LocalDateTimeNow(text);
            safe = text;
            time_t now = time(nullptr);
            tm local{};
            localtime_r(&now, &local);
            char want[32];
            strftime(want, sizeof want, "%Y-%m-%d %H:%M:%S", &local);
            expected = want;
            if (safe == expected) break;  // else a second boundary came in between
        }
        EXPECT_EQ(safe, expected);
    }
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
