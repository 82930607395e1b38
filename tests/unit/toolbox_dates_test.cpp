// Reading the dates of icon lists and file-query replies, and times of day.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "toolbox.h"

namespace {

struct SameDay {
    const char* a;
    const char* b;
};

TEST(DateValue, TextsNamingTheSameDayMatch) {
    const SameDay cases[] = {
        {"01-31-94", "01/31/94"},     // either separator
        {"01-31-94", "01/31-94"},     // mixed
        {"01-31-94", "01-31-1994"},   // four-digit year
        {"01-31-94", "01/31/1994x"},  // anything after four digits ignored
        {"01-31-94", "0.1-3.1-9.4"},  // one "." skipped before a digit
        {"01-31-94", "0131-94"},      // separators are optional
        {"02-30-93", "03-02-93"},     // a day past its month runs on
        {"02-30-92", "03-01-92"},     // leap year: February has 29
        {"02-29-93", "03-01-93"},     // no leap year: February 29 is March 1
        {"02-29-00", "02-29-1900"},   // every fourth year is a leap year
        {"12-31-65", "12-31-1965"},
        {"01-01-2065", "01-01-2065"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_NE(DateValue(c.a), InvalidDate);
        EXPECT_EQ(DateValue(c.a), DateValue(c.b));
    }
}

TEST(DateValue, DifferentDaysDiffer) {
    EXPECT_EQ(DateValue("01-02-94") - DateValue("01-01-94"), 1);
    EXPECT_EQ(DateValue("03-01-92") - DateValue("02-28-92"), 2);
    EXPECT_EQ(DateValue("01-01-95") - DateValue("01-01-94"), 365);
    EXPECT_EQ(DateValue("01-01-97") - DateValue("01-01-96"), 366);
    EXPECT_EQ(DateValue("01-01-2000") - DateValue("12-31-99"), 1);
    EXPECT_NE(DateValue("01-31-94"), DateValue("01-31-2094"));
    EXPECT_NE(DateValue("01-31-94"), DateValue("01-31-2004"));
}

TEST(DateValue, InvalidTextsAllGiveTheSameValue) {
    const char* invalid[] = {
        "",           "1-31-94",  // seven characters unpadded: month 13
        "00-10-94",   "13-01-94",   "01-00-94",   "01-32-94",
        "01-31-9",    "01-31-",     "01-31-199",  // ends before its second or fourth year digit
        "01-31-1899", "01-31-2066", "ab-cd-ef",   "01-31- 94",
        "  01-31-94", "01-31-94 ",  // blanks are not digits; the caller trims
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DateValue(text), InvalidDate);
    }
    // So two unreadable dates match each other.
    EXPECT_EQ(DateValue("garbage"), DateValue("13-13-13"));
}

TEST(SecondsOfDay, CountsFromMidnight) {
    EXPECT_EQ(SecondsOfDay("00:00:00"), 0);
    EXPECT_EQ(SecondsOfDay("00:00:59"), 59);
    EXPECT_EQ(SecondsOfDay("01:02:03"), 3723);
    EXPECT_EQ(SecondsOfDay("23:59:59"), 86399);
    EXPECT_EQ(SecondsOfDay("12:00:00"), 43200);
}

// Texts no clock gives stay defined: the sum saturates instead of
// overflowing (a 7-digit hour is past the 32-bit range).
TEST(SecondsOfDay, OverlongPartsSaturate) {
    EXPECT_EQ(SecondsOfDay("596523:14:07"), INT32_MAX);
    EXPECT_EQ(SecondsOfDay("596523:14:06"), INT32_MAX - 1);
    EXPECT_EQ(SecondsOfDay("9999999:00:00"), INT32_MAX);
    EXPECT_EQ(SecondsOfDay("99999999999999999999:99999999999999999999:9"), INT32_MAX);
    EXPECT_EQ(SecondsOfDay("00:00:9999999"), 9999999);
}

}  // namespace

// Waits count whole seconds of the time of day, and one that spans
// midnight must end as any other does.
TEST(SecondsSince, CountsAcrossMidnight) {
    struct Case {
        int32_t start, now, seconds;
    } cases[] = {{100, 103, 3}, {5, 5, 0}, {86399, 0, 1}, {86398, 1, 3}, {86000, 399, 799}};
    for (const Case& c : cases) EXPECT_EQ(SecondsSince(c.start, c.now), c.seconds) << c.start << " " << c.now;
}
