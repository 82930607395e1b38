// The scan's two live displays: the status scene on the caller's RIPscrip
// screen and the status box on the sysop's console, with the progress bar
// and the found and missing tallies on both.
//
// Caller-side coordinates are RIPscrip pixels on a 640 x 350 screen, in
// MegaNum; console positions are rows and columns from 1.  Every line sent
// is one transmission ending with the line end; the scene goes to the line
// in one write.
#include <string>

#include "faults.h"
#include "meganum.h"
#include "platform.h"
#include "rip.h"
#include "session.h"
#include "toolbox.h"
#include "version.h"

// Code page 437 frame characters of the console box.
constexpr char FrameTopLeft = '\xDA';      // 218
constexpr char FrameTopRight = '\xBF';     // 191
constexpr char FrameBottomLeft = '\xC0';   // 192
constexpr char FrameBottomRight = '\xD9';  // 217
constexpr char FrameVertical = '\xB3';     // 179
constexpr char FrameHorizontal = '\xC4';   // 196
constexpr char FrameTeeRight = '\xC3';     // 195, the left edge's joint
constexpr char FrameTeeLeft = '\xB4';      // 180, the right edge's joint
constexpr char BarFull = '\xDB';           // 219
constexpr char BarEmpty = '\xB0';          // 176

constexpr int BoxColumn = 2;
constexpr int BoxFirstRow = 5;
constexpr int BarCells = 38;
// The bar's right edge in pixels runs from here (nothing done) ...
constexpr int BarLeftPixel = 312;
// ... over this many pixels to 608 (all done).
constexpr int BarSpanPixels = 296;

// Colours of the box and its slots, foreground on background.
constexpr int BoxColour = 14, SlotColour = 15, PanelBackground = 1;
constexpr int PassedColour = 10, FailedColour = 12, ClearedColour = 8, BarColour = 9;

static void SendLine(const std::string& line) { TransmitText(line + Session.LineEnd); }

static void WriteAt(int row, int column, int foreground, const std::string& text) {
    ConsoleColour(foreground, PanelBackground);
    ConsoleLocate(row, column);
    ConsolePrintLine(text);
}

// The credits on the top edge of the caller's status plate.
static std::string LeftCreditsText() { return std::string("Talvire ") + TalvireVersionText + " Icon Scan"; }
static std::string RightCreditsText() { return std::string("Talvire version ") + TalvireVersionText; }

void ShowStatusScene() {
    Session.FoundCount = 0;
    Session.MissingCount = 0;

    HoldTransmissions();
    TransmitText(Session.LineEnd + "!|*" + Session.LineEnd);
    SendLine("!|1K|*|1B0000020PVK030F000B010900000F07000000|w0015271610|W00|Y00000100");
    SendLine("!|1U0A06HI3N0000<><>|1B00000200LC020F00080F0700000F07000000|1U0G0LHB3H0000<><>");
    SendLine("!|c01|@0S09" + LeftCreditsText());
    SendLine("!|@B809" + RightCreditsText() + "|1B000002008000000F080F0700000F07000000");
    SendLine("!|1U0K0V2B160000<>Caller:<>|1B00000200M801010F0F080700000F07000000");
    SendLine("!|1U270T7V160000<>" + Session.CallerName + "<>|1B000002008000000F0F080700000F07000000");
    SendLine("!|1U9C0XB0150000<>Terminal software:<>|1B00000200M801010F0F080700000F07000000");
    SendLine("!|1UC60TH4160000<>" + Session.TerminalSoftware + "<>|1B00000200M802000F0F080700000F07000000");
    SendLine("!|1U0L1CH53C0000<><>|1B000003008000000F0F080700000F07000000");
    SendLine("!|1U0Q1H0Z1S0000<>Total # of Icons to Scan:<>");
    SendLine("!|1B00000200M801010F0F080700000F07000000|1U6S258E2G0000<><>");
    SendLine("!|1B000002008001000F0F080700000F07000000");
    SendLine("!|1U2Y265M2E0000<>Number of Icons Found:<>");
    SendLine("!|1U262Q652X0000<>Number of Icon Missing:<>");
    SendLine("!|1B00000200M801010F0F080700000F07000000|1U6S1J8E1U0000<>0<>");
    SendLine("!|1B00000200M801040F0F080700000F07000000|1U6S2P8E300000<>0<>");
    SendLine("!|1B00000200M801040F080F0700000F07000000|1U8M20GY2J0000<><>");
    SendLine("!|1B000002008001000F080F0700000F07000000");
    SendLine("!|1U8V23GN2E0000<>Percentage Complete<>");
    SendLine("!|1B000002008001000F07080700000F07000000");
    SendLine("!|1U8W2UGR330000<>Scanning: <>");
    SendLine("!|1B000002008000000F080F0700000F07000000|1U8Z1LAF1R0000<>Icon:<>");
    SendLine("!|1UAJ1LBT1S0000<>Date:<>|1UDW1LF31R0000<>Size:<>|#|#|#");
    ReleaseTransmissions();
}

// One line of the box: a blank, the left edge, the inside, the right edge
// and a blank; 77 characters in all.
static std::string BoxLine(char left, const std::string& inside, char right) {
    return std::string(" ") + left + inside + right + " ";
}

static std::string Rule(int length) { return std::string(length, FrameHorizontal); }

// A line of the inner frame round the percentage and the bar (columns 36
// to 75), with the blank between it and the box's right edge.
static std::string InnerFrame(char left, const std::string& inside, char right) {
    return std::string(1, left) + inside + right + " ";
}

void DrawLocalStatusBox() {
    const std::string lines[10] = {
        BoxLine(FrameTopLeft, Rule(73), FrameTopRight),
        BoxLine(FrameVertical, "   User:                           Terminal software:                    ",
                FrameVertical),
        BoxLine(FrameTeeRight, Rule(73), FrameTeeLeft),
        BoxLine(FrameVertical, " Total # of Icons to Scan:         Icon Check:   Date -:                 ",
                FrameVertical),
        BoxLine(FrameVertical, "    Number of Icons Found:                       Size -:                 ",
                FrameVertical),
        BoxLine(FrameVertical,
                "  Number of Icons Missing:      " + InnerFrame(FrameTopLeft, Rule(38), FrameTopRight),
                FrameVertical),
        BoxLine(FrameVertical,
                "                                " +
                    InnerFrame(FrameVertical, " Percentage complete:                 ", FrameVertical),
                FrameVertical),
        BoxLine(FrameVertical,
                "    Current Icon:               " +
                    InnerFrame(FrameVertical, std::string(BarCells, ' '), FrameVertical),
                FrameVertical),
        BoxLine(FrameVertical,
                "    -=       =-  -=         =-  " + InnerFrame(FrameBottomLeft, Rule(38), FrameBottomRight),
                FrameVertical),
        BoxLine(FrameBottomLeft, Rule(73), FrameBottomRight),
    };

    ConsoleClear();
    ConsoleColour(BoxColour, PanelBackground);
    for (int i = 0; i < 10; i++) {
        ConsoleLocate(BoxFirstRow + i, BoxColumn);
        ConsolePrintLine(lines[i]);
    }
    WriteAt(6, 13, SlotColour, Session.CallerName);
    WriteAt(6, 58, SlotColour, Session.TerminalSoftware);
    WriteAt(8, 31, SlotColour, Session.IconTotalText);
}

void DrawProgressBar(int16_t current, int16_t low, int16_t high) {
    // The fraction is held in single precision and each product formed from
    // it in double, so that 29 of 100 shows 28: what callers have always
    // seen on this bar.
    float fraction = (float)(current - low + 1) / (float)(high - low + 1);
    int percent = (int)((double)fraction * 100);
    int edge = (int)((double)fraction * BarSpanPixels) + BarLeftPixel;
    int filled = (int)((double)fraction * BarCells);

    SendLine("!|1B00000200M801000F0B010900000F07000000|1U8O21" + MegaNum((int16_t)edge) + "2I0000<><>");

    WriteAt(11, 59, SlotColour, DecimalText(percent));
    // A position outside the range would ask for a bar of impossible length.
    int cells = filled < 0 ? 0 : filled > BarCells ? BarCells : filled;
    WriteAt(12, 37, BarColour, std::string(cells, BarFull) + std::string(BarCells - cells, BarEmpty));
    ConsoleColour(7, 0);
}

// The styles of a result field: green for passed, red for failed.
static const std::string PassedStyle = "!|1B00000200M801010F080F0700000F07000000";
static const std::string FailedStyle = "!|1B00000200M801040F080F0700000F07000000";
// The fields right of the "Size:" and "Date:" labels.
static const std::string SizeField = "|1UF71KGV1U0000";
static const std::string DateField = "|1UBU1KDI1U0000";

// One test's result on the console and in its field on the caller's scene.
static void ShowTestResult(int16_t result, int row, const std::string& field) {
    bool passed = result == 1;
    std::string word = passed ? "Passed" : "Failed";
    WriteAt(row, 61, passed ? PassedColour : FailedColour, word);
    SendLine((passed ? PassedStyle : FailedStyle) + "|Y02000400" + field + "<>" + word + "<>");
}

void ShowScanResult(int16_t sizeResult, int16_t dateResult) {
    WriteAt(9, 61, ClearedColour, "------");
    WriteAt(8, 61, ClearedColour, "------");
    ShowTestResult(sizeResult, 9, SizeField);
    ShowTestResult(dateResult, 8, DateField);

    if (sizeResult == 1 && dateResult == 1)
        Session.FoundCount++;
    else
        Session.MissingCount++;
    Session.FoundText = DecimalText(Session.FoundCount);
    Session.MissingText = DecimalText(Session.MissingCount);

    SendLine("!|Y00000100|1B00000200M801010F0F080700000F07000000|1U6S258E2G0000<>" + Session.FoundText + "<>");
    SendLine("!|1B00000200M801040F0F080700000F07000000|1U6S2P8E300000<>" + Session.MissingText + "<>");
    WriteAt(9, 31, PassedColour, Session.FoundText);
    WriteAt(10, 31, FailedColour, Session.MissingText);
}
