// The clock: the BIOS timer tick and the time of day.
//
// The PC's timer interrupt counts 1 193 180 / 65 536 (about 18.2) ticks a
// second since local midnight, when the count starts again at 0.  Here the
// count is worked out from the local time of day, so it is the very number
// the BIOS would show, and a wait for the next tick sleeps exactly until
// that tick begins.  Every wait ends normally across midnight.
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "linewatch.h"
#include "platform.h"

namespace {

constexpr int64_t NanosPerSecond = 1000000000;
constexpr int64_t NanosPerDay = 86400 * NanosPerSecond;
constexpr int64_t TimerHertz = 1193180;
constexpr int64_t TimerDivisor = 65536;
// A wake-up lands this far inside the new tick, never just before it.
constexpr int64_t WakeMarginNanos = 20000;

struct LocalNow {
    int64_t nanos;  // since local midnight
    tm fields;
    long nanosOfSecond;
};

LocalNow Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t seconds = ts.tv_sec;
    LocalNow now{};
    localtime_r(&seconds, &now.fields);
    int64_t secondOfDay = now.fields.tm_hour * 3600 + now.fields.tm_min * 60 + now.fields.tm_sec;
    if (secondOfDay > 86399) secondOfDay = 86399;  // a leap second
    now.nanosOfSecond = ts.tv_nsec;
    now.nanos = secondOfDay * NanosPerSecond + ts.tv_nsec;
    return now;
}

uint32_t TickAt(int64_t nanos) {
    return (uint32_t)((__int128)nanos * TimerHertz / (TimerDivisor * NanosPerSecond));
}

// The first nanosecond of tick k (rounded up).
int64_t TickStart(uint32_t k) {
    __int128 scaled = (__int128)k * TimerDivisor * NanosPerSecond;
    return (int64_t)((scaled + TimerHertz - 1) / TimerHertz);
}

void SleepNanos(int64_t nanos) {
    timespec rest{(time_t)(nanos / NanosPerSecond), (long)(nanos % NanosPerSecond)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &rest, nullptr);  // EINTR: the caller looks again
}

}  // namespace

uint32_t BiosTickCount() { return TickAt(Now().nanos); }

void SleepUntilNextTick() {
    ConsoleFlush();
    SendHeldTransmissions();
    uint32_t tick = TickAt(Now().nanos);
    int64_t next = TickStart(tick + 1);
    if (next > NanosPerDay) next = NanosPerDay;  // the count starts again at midnight
    for (;;) {
        int64_t now = Now().nanos;
        if (TickAt(now) != tick) return;  // also midnight and a clock that was set
        int64_t wait = next - now;
        if (wait < 0) wait = 0;
        SleepNanos(wait + WakeMarginNanos);
    }
}

std::string TimeOfDayText() {
    LocalNow now = Now();
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d:%02d", now.fields.tm_hour, now.fields.tm_min,
             now.fields.tm_sec);
    return text;
}

long MonotonicMilliseconds() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

std::string LocalDateTimeText() {
    time_t now = time(nullptr);
    struct tm local {};
    char text[32] = "0000-00-00 00:00:00";
    if (localtime_r(&now, &local)) strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

int MillisecondsUntilNextSecond() {
    long rest = NanosPerSecond - Now().nanosOfSecond;
    return (int)((rest + 999999) / 1000000);
}

