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

// Seconds east of UTC of the local time when the clock last read it, for
// LocalDateTimeNow, which may not ask the time zone (a signal handler).
volatile long lastUtcOffset = 0;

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
    lastUtcOffset = now.fields.tm_gmtoff;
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
    if (localtime_r(&now, &local)) {
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        lastUtcOffset = local.tm_gmtoff;
    }
    return text;
}

void NoteLocalTimeOffset() { Now(); }

// Digits into place, most significant first.
static void PutDigits(char* at, long value, int count) {
    for (int i = count - 1; i >= 0; i--, value /= 10) at[i] = (char)('0' + value % 10);
}

// The civil date of a day count since 1970-01-01 (proleptic Gregorian),
// by eras of 400 years, without the time zone's routines.
static void CivilDate(long days, long& year, long& month, long& day) {
    days += 719468;  // from 0000-03-01
    long era = (days >= 0 ? days : days - 146096) / 146097;
    long dayOfEra = days - era * 146097;
    long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    long shifted = (5 * dayOfYear + 2) / 153;  // March is 0
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

void LocalDateTimeNow(char* text) {
    static const char blank[] = "0000-00-00 00:00:00";
    for (size_t i = 0; i < sizeof blank; i++) text[i] = blank[i];
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return;
    long seconds = (long)ts.tv_sec + lastUtcOffset;
    long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    long secondOfDay = seconds - days * 86400;
    long year = 0, month = 0, day = 0;
    CivilDate(days, year, month, day);
    if (year < 0 || year > 9999) return;
    PutDigits(text, year, 4);
    PutDigits(text + 5, month, 2);
    PutDigits(text + 8, day, 2);
    PutDigits(text + 11, secondOfDay / 3600, 2);
    PutDigits(text + 14, secondOfDay / 60 % 60, 2);
    PutDigits(text + 17, secondOfDay % 60, 2);
}

int MillisecondsUntilNextSecond() {
    long rest = NanosPerSecond - Now().nanosOfSecond;
    return (int)((rest + 999999) / 1000000);
}

