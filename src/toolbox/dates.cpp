// Dates and times as the caller's terminal and the icon lists write them.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform.h"
#include "toolbox.h"

// Reads the next digit of a date text.  One "/" or "-" may stand before it,
// then one "."; anything else where the digit should be, or the end of the
// text, makes the date unreadable (returns -1).
static int NextDateDigit(const std::string& text, size_t& position) {
    if (position < text.size() && (text[position] == '/' || text[position] == '-')) position++;
    if (position < text.size() && text[position] == '.') position++;
    if (position >= text.size()) return -1;
    char c = text[position];
    if (c < '0' || c > '9') return -1;
    position++;
    return c - '0';
}

static int NextTwoDigits(const std::string& text, size_t& position) {
    int high = NextDateDigit(text, position);
    if (high < 0) return -1;
    int low = NextDateDigit(text, position);
    if (low < 0) return -1;
    return high * 10 + low;
}

static bool IsLeapYear(int year) { return year % 4 == 0; }

// Days from 1 January 1900 (day 0) to the given date.  The day is not held
// to its month: day 30 of February simply runs on into March.
static int32_t DayNumber(int year, int month, int day) {
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int32_t days = 0;
    for (int y = 1900; y < year; y++) days += IsLeapYear(y) ? 366 : 365;
    for (int m = 1; m < month; m++) days += (m == 2 && IsLeapYear(year)) ? 29 : monthDays[m - 1];
    return days + day - 1;
}

int32_t DateValue(const std::string& text) {
    size_t position = 0;
    int month = NextTwoDigits(text, position);
    if (month < 1 || month > 12) return InvalidDate;
    int day = NextTwoDigits(text, position);
    if (day < 1 || day > 31) return InvalidDate;
    int year = NextTwoDigits(text, position);
    if (year < 0) return InvalidDate;
    if (position >= text.size()) {
        year += 1900;
    } else {
        // More follows: the year has four digits; the rest is ignored.
        int lowPart = NextTwoDigits(text, position);
        if (lowPart < 0) return InvalidDate;
        year = year * 100 + lowPart;
        if (year < 1900 || year > 2065) return InvalidDate;
    }
    return DayNumber(year, month, day);
}

// The largest part a time text may give; more digits keep it there, so that
// no text of any length can overflow the sum.
constexpr int64_t LargestTimePart = 1000000000;

// Reads up to the next ":" as a whole number of digits; a missing or
// unreadable part counts as 0.
static int64_t TimePart(const std::string& text, size_t& position) {
    int64_t value = 0;
    while (position < text.size() && text[position] == ' ') position++;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        value = std::min(value * 10 + (text[position] - '0'), LargestTimePart);
        position++;
    }
    while (position < text.size() && text[position] != ':') position++;
    if (position < text.size()) position++;
    return value;
}

// A sum beyond the 32-bit range (only a malformed text gives one) stays at
// its largest value.
int32_t SecondsOfDay(const std::string& timeText) {
    size_t position = 0;
    int64_t hours = TimePart(timeText, position);
    int64_t minutes = TimePart(timeText, position);
    int64_t seconds = TimePart(timeText, position);
    int64_t total = hours * 3600 + minutes * 60 + seconds;
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

int32_t SecondsOfDayNow() { return SecondsOfDay(TimeOfDayText()); }

int32_t SecondsSince(int32_t start, int32_t now) {
    constexpr int32_t SecondsPerDay = 24 * 60 * 60;
    return ((now - start) % SecondsPerDay + SecondsPerDay) % SecondsPerDay;
}
