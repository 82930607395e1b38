#include <gtest/gtest.h>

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

}  // namespace
