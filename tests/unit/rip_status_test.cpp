// The scan status display as the caller's terminal receives it and as the
// sysop's console shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rip.h"
#include "rip_line.h"
#include "talvire.h"

namespace {

// Runs the scene, the local box, the progress bar and the scan result, and checks both outputs:
// the RIP text for the caller, compared byte for byte, and the console's characters, colours and
// cursor. Sent() hands over what has gathered since its last call, so some tests call it and drop
// the result just before the step they measure. The names and tallies lie in the shared Session:
// ShowStatusScene sets the tallies to zero and ShowScanResult adds to them. DrawLocalStatusBox
// paints the console and sends nothing to the caller.
const std::string LineEnd = "\n\r";

// The lines between the credits texts and the scene's end, in order.
const std::vector<std::string> SceneLines = {
    "!|*",
    "!|1K|*|1B0000020PVK030F000B010900000F07000000|w0015271610|W00|Y00000100",
    "!|1U0A06HI3N0000<><>|1B00000200LC020F00080F0700000F07000000|1U0G0LHB3H0000<><>",
    "CREDITS1",
    "CREDITS2",
    "!|1U0K0V2B160000<>Caller:<>|1B00000200M801010F0F080700000F07000000",
    "!|1U270T7V160000<>JOHN CALLER<>|1B000002008000000F0F080700000F07000000",
    "!|1U9C0XB0150000<>Terminal software:<>|1B00000200M801010F0F080700000F07000000",
    "!|1UC60TH4160000<>RIPterm ver1.54<>|1B00000200M802000F0F080700000F07000000",
    "!|1U0L1CH53C0000<><>|1B000003008000000F0F080700000F07000000",
    "!|1U0Q1H0Z1S0000<>Total # of Icons to Scan:<>",
    "!|1B00000200M801010F0F080700000F07000000|1U6S258E2G0000<><>",
    "!|1B000002008001000F0F080700000F07000000",
    "!|1U2Y265M2E0000<>Number of Icons Found:<>",
    "!|1U262Q652X0000<>Number of Icon Missing:<>",
    "!|1B00000200M801010F0F080700000F07000000|1U6S1J8E1U0000<>0<>",
    "!|1B00000200M801040F0F080700000F07000000|1U6S2P8E300000<>0<>",
    "!|1B00000200M801040F080F0700000F07000000|1U8M20GY2J0000<><>",
    "!|1B000002008001000F080F0700000F07000000",
    "!|1U8V23GN2E0000<>Percentage Complete<>",
    "!|1B000002008001000F07080700000F07000000",
    "!|1U8W2UGR330000<>Scanning: <>",
    "!|1B000002008000000F080F0700000F07000000|1U8Z1LAF1R0000<>Icon:<>",
    "!|1UAJ1LBT1S0000<>Date:<>|1UDW1LF31R0000<>Size:<>|#|#|#",
};

// Cuts what was sent into its lines; the text must start with a line end
// and every line must end with one.
std::vector<std::string> LinesAfterLeadingLineEnd(const std::string& sent) {
    std::vector<std::string> lines;
    EXPECT_EQ(sent.substr(0, 2), LineEnd);
    size_t at = 2;
    // With "\n\rA\n\rB\n\r" the search starts at 2, finds an end at 3 and keeps "A", goes on at 5,
    // finds 6 and keeps "B", then stops at 8, the size. A text holding just the leading line end
    // gives no lines.
    while (at < sent.size()) {
        size_t end = sent.find(LineEnd, at);
        EXPECT_NE(end, std::string::npos) << "no line end after: " << sent.substr(at);
        // EXPECT_NE does not leave the function. Without this break, npos + 2 would wrap round to
        // 1 and the loop would run over the same text for ever.
        if (end == std::string::npos) break;
        lines.push_back(sent.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

using StatusScene = CallerLine;

TEST_F(StatusScene, TwentyFourLinesEachEndedAndTheTalliesBackToZero) {
    Session.CallerName = "JOHN CALLER";
    Session.TerminalSoftware = "RIPterm ver1.54";
    // Tallies other than zero, so that both the "0" fields in the scene and the zeros in Session
    // afterwards prove a reset.
    Session.FoundCount = 4;
    Session.MissingCount = 2;
    ConsoleLocate(3, 7);
    ConsolePrint("mark");

    ShowStatusScene();
    std::vector<std::string> lines = LinesAfterLeadingLineEnd(Sent());

    // Fatal, because the loop below uses the index of one list in the other.
    ASSERT_EQ(lines.size(), SceneLines.size());
    for (size_t i = 0; i < lines.size(); i++) {
        // Entries 3 and 4 are the CREDITS1 and CREDITS2 placeholders. Their text depends on the
        // version, so they are checked in pieces further down.
        if (i == 3 || i == 4) continue;
        EXPECT_EQ(lines[i], SceneLines[i]) << "line " << i + 1;
    }
    const std::string left = "!|c01|@0S09", right = "!|@B809", labelStyle = "|1B000002008000000F080F0700000F07000000";
    // These prefixes must be there before the text is cut: a substr that starts past the end of a
    // short line would throw.
    ASSERT_EQ(lines[3].substr(0, left.size()), left);
    ASSERT_EQ(lines[4].substr(0, right.size()), right);
    // Keeps the length worked out below from going under zero, which in size_t would become a huge
    // number and let the label style into the credits.
    ASSERT_GT(lines[4].size(), right.size() + labelStyle.size());
    EXPECT_EQ(lines[4].substr(lines[4].size() - labelStyle.size()), labelStyle);
    for (const std::string& credits : {lines[3].substr(left.size()),
                                       lines[4].substr(right.size(), lines[4].size() - right.size() - labelStyle.size())}) {
        EXPECT_TRUE(PlainRipText(credits)) << credits;
        EXPECT_NE(credits.find("Talvire"), std::string::npos) << credits;
        EXPECT_NE(credits.find(TalvireVersionText), std::string::npos) << credits;
        EXPECT_LE(credits.size(), 24u) << "longer than the plate's edge holds";
    }

    EXPECT_EQ(Session.FoundCount, 0);
    EXPECT_EQ(Session.MissingCount, 0);
    // The console is left alone.
    EXPECT_EQ(ConsoleGlyphs(3, 7, 4), "mark");
    EXPECT_EQ(ConsoleCursorRow(), 3);
    // The four letters of "mark" moved the cursor from column 7 to 11, and it must still be there.
    EXPECT_EQ(ConsoleCursorColumn(), 11);
}

// The name holds a quote, a comma, a bar and the "<>" separator itself, and goes out byte for
// byte. TerminalSoftware is not set here: the second search counts on its being empty, with
// nothing between the two "<>".
TEST_F(StatusScene, NamesGoInUnchangedAndAnEmptyTerminalLeavesItsFieldEmpty) {
    Session.CallerName = "O'BRIEN, \"Q\" | <>";
    ShowStatusScene();
    std::string sent = Sent();
    // A line end on both sides of the searched text makes it match a whole line and not a part of
    // one.
    EXPECT_NE(sent.find(LineEnd + "!|1U270T7V160000<>O'BRIEN, \"Q\" | <><>|1B000002008000000F0F080700000F07000000" + LineEnd),
              std::string::npos);
    EXPECT_NE(sent.find(LineEnd + "!|1UC60TH4160000<><>|1B00000200M802000F0F080700000F07000000" + LineEnd),
              std::string::npos);
}

// The box as the sysop sees it: the frame characters shown as their glyphs.
const char* const BoxRows[10] = {
    " ┌─────────────────────────────────────────────────────────────────────────┐ ",
    " │   User:                           Terminal software:                    │ ",
    " ├─────────────────────────────────────────────────────────────────────────┤ ",
    " │ Total # of Icons to Scan:         Icon Check:   Date -:                 │ ",
    " │    Number of Icons Found:                       Size -:                 │ ",
    " │  Number of Icons Missing:      ┌──────────────────────────────────────┐ │ ",
    " │                                │ Percentage complete:                 │ │ ",
    " │    Current Icon:               │                                      │ │ ",
    " │    -=       =-  -=         =-  └──────────────────────────────────────┘ │ ",
    " └─────────────────────────────────────────────────────────────────────────┘ ",
};

using LocalStatusBox = CallerLine;

TEST_F(LocalStatusBox, TenFramedLinesInYellowOnBlueWithTheThreeSlots) {
    Session.CallerName = "JOHN CALLER";
    Session.TerminalSoftware = "RIPterm ver1.54";
    Session.IconTotalText = "123";
    // Unusual colours, set before the box is drawn, tell cleared cells (2 on 3) from painted ones
    // (14 or 15 on 1).
    ConsoleColour(2, 3);
    ConsoleLocate(22, 1);
    ConsolePrint("old text");

    DrawLocalStatusBox();

    // Cleared first, in the colours current then.
    EXPECT_EQ(ConsoleGlyphs(22, 1, 8), "        ");
    EXPECT_TRUE(ConsoleColoured(22, 1, 80, 2, 3));
    // The box covers columns 2 to 78, so the cells just outside it at 1 and 79 keep the colour of
    // the clearing.
    EXPECT_EQ(ConsoleCellAt(5, 1).foreground, 2);
    EXPECT_EQ(ConsoleCellAt(5, 79).foreground, 2);

    std::string expected[10];
    for (int i = 0; i < 10; i++) expected[i] = BoxRows[i];
    // Columns past the left edge: its glyph takes three bytes in UTF-8.
    auto put = [&](int row, int column, const std::string& text) { expected[row - 5].replace(column, text.size(), text); };
    // Column 13 is the 12th glyph of a strip that starts at column 2, so offset 11, and the two
    // extra bytes of the edge glyph make it byte 13. This holds only in rows with no other frame
    // glyph before the slot.
    put(6, 13, "JOHN CALLER");
    put(6, 58, "RIPterm ver1.54");
    put(8, 31, "123");
    for (int row = 5; row <= 14; row++) {
        EXPECT_EQ(ConsoleGlyphs(row, 2, 77), expected[row - 5]) << "row " << row;
        // The frame's bytes are those of code page 437.
        EXPECT_EQ(ConsoleCellAt(row, 3).character, row == 5 ? 218 : row == 7 ? 195 : row == 14 ? 192 : 179);
    }
    EXPECT_EQ(ConsoleCellAt(5, 77).character, 191);
    EXPECT_EQ(ConsoleCellAt(7, 77).character, 180);
    EXPECT_EQ(ConsoleCellAt(14, 77).character, 217);
    EXPECT_EQ(ConsoleCellAt(5, 4).character, 196);

    EXPECT_TRUE(ConsoleColoured(5, 2, 77, 14, 1));
    EXPECT_TRUE(ConsoleColoured(6, 2, 11, 14, 1));
    // The slots are bright white and the rest of the row stays yellow. The spans meet without a
    // gap: 13 + 11 = 24, 24 + 34 = 58.
    EXPECT_TRUE(ConsoleColoured(6, 13, 11, 15, 1));
    EXPECT_TRUE(ConsoleColoured(6, 24, 34, 14, 1));
    EXPECT_TRUE(ConsoleColoured(6, 58, 15, 15, 1));
    EXPECT_TRUE(ConsoleColoured(8, 31, 3, 15, 1));
    EXPECT_TRUE(ConsoleColoured(8, 34, 45, 14, 1));
}

TEST_F(LocalStatusBox, LongNameRunsOverTheLabelAndEmptyTerminalLeavesBlanks) {
    Session.CallerName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";  // 30 characters
    Session.TerminalSoftware = "";
    DrawLocalStatusBox();
    EXPECT_EQ(ConsoleGlyphs(6, 13, 30), "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    // The name fills columns 13 to 42 and the label begins at 39, so its first four letters,
    // "Term", are overwritten. The name is neither cut nor does it push the label along.
    EXPECT_EQ(ConsoleGlyphs(6, 43, 14), "inal software:");
    EXPECT_EQ(ConsoleGlyphs(6, 58, 20), std::string(19, ' ') + "│");
}

using ProgressBar = CallerLine;

// The share done is (current - low + 1) / (high - low + 1), so current counts as finished: 1 of
// 0..3 gives 2/4. The caller's bar runs from pixel 312 over 296 pixels, 312 + 148 = 460, and the
// console's over 38 cells, 19 of them full. Fractions are dropped: 0.75 * 38 = 28.5 fills 28.
TEST_F(ProgressBar, PercentEdgeAndFilledCellsOnBothScreens) {
    const struct {
        int16_t current, low, high;
        const char* percent;
        const char* edge;  // MegaNum of the bar's right edge in pixels
        int filled;
    } cases[] = {
        {1, 0, 3, "50", "CS", 19},    // edge 460
        {2, 0, 3, "75", "EU", 28},    // edge 534
        {3, 0, 3, "100", "GW", 38},   // edge 608
        {28, 0, 99, "28", "B1", 11},  // 29/100 in single precision is just under 0.29: 28, edge 397
        {1, 0, 1, "100", "GW", 38},   // a one-icon scan is done at once
        {0, 0, 99, "0", "8Q", 0},     // 1/100 is just under 0.01 as well: 0, edge 314, no cell full
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " of " << c.low << ".." << c.high);
        // Drawn afresh for each case, since it clears the screen; otherwise digits of a longer
        // percentage such as "100" could stay behind a shorter one.
        DrawLocalStatusBox();
        // The bar has to set its own colours whatever is current, and it leaves 7 on 0 behind, as
        // the last check of the loop shows.
        ConsoleColour(4, 5);

        DrawProgressBar(c.current, c.low, c.high);

        EXPECT_EQ(Sent(), "!|1B00000200M801000F0B010900000F07000000|1U8O21" + std::string(c.edge) + "2I0000<><>" + LineEnd);
        std::string percent = c.percent;
        EXPECT_EQ(ConsoleGlyphs(11, 59, (int)percent.size()), percent);
        EXPECT_TRUE(ConsoleColoured(11, 59, (int)percent.size(), 15, 1));
        std::string bar;
        for (int i = 0; i < 38; i++) bar += i < c.filled ? "█" : "░";
        EXPECT_EQ(ConsoleGlyphs(12, 37, 38), bar);
        // Looks at the last full cell: with 19 full it is column 37 + 19 - 1 = 55. With none full
        // nothing is subtracted, and column 37 must hold the light shade.
        EXPECT_EQ(ConsoleCellAt(12, 37 + c.filled - (c.filled > 0)).character, c.filled > 0 ? 219 : 176);
        EXPECT_TRUE(ConsoleColoured(12, 37, 38, 9, 1));
        EXPECT_EQ(ConsoleGlyphs(12, 36, 1), "│");  // the inner frame stays
        EXPECT_EQ(ConsoleGlyphs(12, 75, 1), "│");
        EXPECT_EQ(CurrentConsoleColour(), std::make_pair(7, 0));
    }
}

using ScanResult = CallerLine;

// Both fields stop just before the label, so a test adds the word and the closing "<>".
const std::string SizeField = "|Y02000400|1UF71KGV1U0000<>";
const std::string DateField = "|Y02000400|1UBU1KDI1U0000<>";
const std::string GreenStyle = "!|1B00000200M801010F080F0700000F07000000";
const std::string RedStyle = "!|1B00000200M801040F080F0700000F07000000";

// The tallies run on from case to case, so the order of the table matters. An icon is found only
// when both tests are 1; otherwise it adds one to missing, even when both fail.
TEST_F(ScanResult, EachTestShownAndTheIconCountedOnce) {
    const struct {
        int16_t size, date;
        const char *sizeWord, *dateWord;
        const char *found, *missing;
    } cases[] = {
        {1, 1, "Passed", "Passed", "1", "0"},
        {1, 0, "Passed", "Failed", "1", "1"},  // one test failed: missing
        {0, 1, "Failed", "Passed", "1", "2"},
        {0, 0, "Failed", "Failed", "1", "3"},  // not on the caller's disk
        {2, 1, "Failed", "Passed", "1", "4"},  // only 1 passes
    };
    ShowStatusScene();
    Sent();
    DrawLocalStatusBox();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " date " << c.date);
        ShowScanResult(c.size, c.date);
        std::string sizeWord = c.sizeWord, dateWord = c.dateWord;
        // The order sent is size, date, then both tallies, and the tally that did not change is
        // sent again too.
        EXPECT_EQ(Sent(), (sizeWord == "Passed" ? GreenStyle : RedStyle) + SizeField + sizeWord + "<>" + LineEnd +
                              (dateWord == "Passed" ? GreenStyle : RedStyle) + DateField + dateWord + "<>" + LineEnd +
                              "!|Y00000100|1B00000200M801010F0F080700000F07000000|1U6S258E2G0000<>" + c.found + "<>" +
                              LineEnd + "!|1B00000200M801040F0F080700000F07000000|1U6S2P8E300000<>" + c.missing +
                              "<>" + LineEnd);
        EXPECT_EQ(Session.FoundText, c.found);
        EXPECT_EQ(Session.MissingText, c.missing);
        // On the console the date stands in row 8, above the size in row 9. Both words have six
        // letters, so a new one covers the old one completely.
        EXPECT_EQ(ConsoleGlyphs(9, 61, 6), sizeWord);
        EXPECT_TRUE(ConsoleColoured(9, 61, 6, sizeWord == "Passed" ? 10 : 12, 1));
        EXPECT_EQ(ConsoleGlyphs(8, 61, 6), dateWord);
        EXPECT_TRUE(ConsoleColoured(8, 61, 6, dateWord == "Passed" ? 10 : 12, 1));
        EXPECT_EQ(ConsoleGlyphs(9, 31, 1), c.found);
        EXPECT_TRUE(ConsoleColoured(9, 31, 1, 10, 1));
        EXPECT_EQ(ConsoleGlyphs(10, 31, 1), c.missing);
        EXPECT_TRUE(ConsoleColoured(10, 31, 1, 12, 1));
    }
    EXPECT_EQ(Session.FoundCount, 1);
    EXPECT_EQ(Session.MissingCount, 4);
}

TEST_F(ScanResult, ASecondScanCountsFromZeroAgain) {
    ShowStatusScene();
    ShowScanResult(1, 1);
    ShowScanResult(1, 1);
    ShowScanResult(0, 0);
    ShowStatusScene();
    Sent();
    // Without a reset by the second scene this result would show 2 found and 2 missing instead of
    // 0 and 1.
    ShowScanResult(0, 0);
    std::string sent = Sent();
    EXPECT_NE(sent.find("|1U6S258E2G0000<>0<>" + LineEnd), std::string::npos);
    EXPECT_NE(sent.find("|1U6S2P8E300000<>1<>" + LineEnd), std::string::npos);
    EXPECT_EQ(Session.FoundCount, 0);
    EXPECT_EQ(Session.MissingCount, 1);
}

}  // namespace
