#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "startup_support.h"
#include "talvire.h"
#include "toolbox.h"

namespace {

struct WordCase {
    std::string text;
    std::string delimiters;
    std::vector<std::string> words;  // successive words up to the first empty one
};

std::vector<std::string> AllWords(const std::string& text, const std::string& delimiters) {
    std::vector<std::string> words;
    int position = 1;
    for (int guard = 0; guard < 50; guard++) {
        std::string word = NextWord(position, text, delimiters);
        if (word.empty()) break;
        words.push_back(word);
    }
    return words;
}

TEST(NextWord, SplitsAsTheCommandLineExpects) {
    const std::vector<WordCase> cases = {
        {"", " ", {}},
        {"3 DOOR", " ", {"3", "DOOR"}},
        {"3  DOOR", " ", {"3", " DOOR"}},           // the second word keeps its blank
        {"3 DOOR EXTRA WORDS", " ", {"3", "DOOR", "EXTRA", "WORDS"}},
        {"C:\\BBS\\T.CFG ABCDE", " ", {"C:\\BBS\\T.CFG", "ABCDE"}},
        {"3 ", " ", {"3"}},                         // trailing delimiter: then nothing
        {"3   ", " ", {"3"}},                       // only blanks left: nothing
        {"\tA B", " ", {"\tA", "B"}},               // tab is a blank, kept
        {std::string("\0X Y", 4), " ", {std::string("\0X", 2), "Y"}},
        {"A.B..C", ".", {"A", "B"}},                // an empty part stops the loop
        {"1.2345.01/31/94.12:00:00", ".", {"1", "2345", "01/31/94", "12:00:00"}},
        {"A,B C", ", ", {"A", "B", "C"}},           // any of several delimiters
    };
    for (const auto& c : cases) EXPECT_EQ(AllWords(c.text, c.delimiters), c.words) << "[" << c.text << "]";
}

TEST(NextWord, MovesThePositionPastTheDelimiter) {
    int position = 1;
    EXPECT_EQ(NextWord(position, "AB CD", " "), "AB");
    EXPECT_EQ(position, 4);
    EXPECT_EQ(NextWord(position, "AB CD", " "), "CD");
    EXPECT_EQ(position, 6);
    EXPECT_EQ(NextWord(position, "AB CD", " "), "");
    EXPECT_EQ(position, 6);
    position = 40;  // far past the end
    EXPECT_EQ(NextWord(position, "AB CD", " "), "");
}

struct NumberCase {
    std::string text;
    double value;
};

TEST(ReadNumber, TakesTheLongestDecimalBeginning) {
    const std::vector<NumberCase> cases = {
        {"", 0},         {"   ", 0},        {"ABC", 0},        {"100", 100},
        {" 100", 100},   {"\t 7", 7},       {"-42", -42},      {"+42", 42},
        {"12abc", 12},   {"12 34", 12},     {"1.5", 1.5},      {".5", 0.5},
        {"5.", 5},       {".", 0},          {"-", 0},          {"+-3", 0},
        {"1E3", 1000},   {"1e3", 1000},     {"2.5D2", 250},    {"1E+2", 100},
        {"15E-1", 1.5},  {"12E", 12},       {"12E+", 12},      {"7e x", 7},
        {"1.2.3", 1.2},  {"2400", 2400},    {"COM1", 0},       {"00042", 42},
        {"-0", 0},       {"1,000", 1},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ReadNumber(c.text), c.value) << "[" << c.text << "]";
}

TEST(ReadNumber, HugeExponentsDoNotFitAnyInteger) {
    EXPECT_TRUE(std::isinf(ReadNumber("1E999")));
}

struct RoundCase {
    double value;
    int32_t rounded;
};

TEST(NumberToInt, RoundsHalvesToEven) {
    const std::vector<RoundCase> cases = {
        {0.5, 0},   {1.5, 2},    {2.5, 2},     {3.5, 4},    {-0.5, 0},
        {-1.5, -2}, {-2.5, -2},  {2.4999, 2},  {2.5001, 3}, {32767.4, 32767},
        {-32768.5, -32768},      {99.0, 99},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberToInt16(c.value, LocUnknown), c.rounded) << c.value;
        EXPECT_EQ(NumberToInt32(c.value, LocUnknown), c.rounded) << c.value;
    }
    EXPECT_EQ(NumberToInt32(2147483647.0, LocUnknown), 2147483647);
    EXPECT_EQ(NumberToInt32(-2147483648.0, LocUnknown), -2147483647 - 1);
    EXPECT_EQ(NumberToInt32(ReadNumber("32768"), LocUnknown), 32768);
}

TEST(NumberToIntDeathTest, OverflowIsErrorSix) {
    const char* sixAtDropFile = "An ERROR Occurred -- 6\\]\n\\[ online  3\\]";
    EXPECT_ENDS_SHOWING(NumberToInt16(32767.5, LocDropFile), sixAtDropFile);  // rounds to 32768
    EXPECT_ENDS_SHOWING(NumberToInt16(-32769, LocDropFile), sixAtDropFile);
    EXPECT_ENDS_SHOWING(NumberToInt32(2147483648.0, LocDropFile), sixAtDropFile);
    EXPECT_ENDS_SHOWING(NumberToInt32(ReadNumber("1E999"), LocDropFile), sixAtDropFile);
    EXPECT_ENDS_SHOWING(NumberToInt32(std::nan(""), LocDropFile), sixAtDropFile);
}

}  // namespace
