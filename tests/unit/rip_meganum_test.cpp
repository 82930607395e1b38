// MegaNum: two base-36 digits for the RIPscrip parameters the door computes.
#include <gtest/gtest.h>

#include <string>

#include "meganum.h"

namespace {

TEST(MegaNum, TwoDigitsOfBase36) {
    const struct {
        int16_t n;
        const char* text;
    } cases[] = {
        {0, "00"},    {9, "09"},    {10, "0A"},   {35, "0Z"},   {36, "10"},  {65, "1T"},
        {83, "2B"},   {312, "8O"},  {460, "CS"},  {534, "EU"},  {608, "GW"}, {1295, "ZZ"},
        // Past the two digits' range the high digit runs on beyond Z.
        {1296, "[0"}, {1332, "\\0"},
        // A negative number keeps its minus sign in the low digit.
        {-5, "0-5"},
    };
    for (const auto& c : cases) EXPECT_EQ(MegaNum(c.n), c.text) << c.n;
}

TEST(MegaNum, HighDigitBeyondOneByteWrapsAndStaysTwoCharacters) {
    // 7236 / 36 = 201, and 201 + 55 = 256: the count starts again at 0.
    EXPECT_EQ(MegaNum(7236), std::string("\0" "0", 2));
    EXPECT_EQ(MegaNum(32767).size(), 2u);
}

}  // namespace
