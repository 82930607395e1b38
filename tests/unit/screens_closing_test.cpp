// The missing-icons choice screen and the two closing screens, as the
// caller's terminal receives them and the sysop's console shows them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "rip.h"
#include "rip_line.h"
#include "screens.h"
#include "talvire.h"

namespace {

const std::string LineEnd = "\n\r";

using MissingChoicesScreen = CallerLine;

TEST_F(MissingChoicesScreen, PanelWithTheCountAndFourButtons) {
    Session.MissingText = "17";
    ShowMissingChoices();
    EXPECT_EQ(Sent(),
              LineEnd + "!|1B0000020PWG03040F0B010900000F07000000|1U0A3UHH690000<><>" + LineEnd +
                  "!|1B00000200M802040F080F0700000F07000000|1U0G3YHA630000<><>|c04|Y00000100" + LineEnd +
                  "!|@0P45TALVIRE detects that you are missing 17 icons. You now have the" + LineEnd +
                  "!|@0P4Ffollowing choices...|1B00000201EQ03000F0B010300020407000000" + LineEnd +
                  "!|1U435NFW5Z2B00<>Send ALL the icons ZIPped into one compressed file.<>S" + LineEnd +
                  "!|1U4I52FV5E1V00<>Continue & Send me each missing icon 1 at a time.<>C" + LineEnd +
                  "!|1U5E4HFV4T2I00<>ZIP up the ones I am missing & send it to me.<>Z" + LineEnd +
                  "!|1U0O5O3O5Y1T00<>Abort<>A|#|#|#" + LineEnd);
}

TEST_F(MissingChoicesScreen, LocalChoicesBelowTheStatusBoxWithWhiteLetters) {
    Session.MissingText = "6";
    DrawLocalStatusBox();
    ShowMissingChoices();
    Sent();

    EXPECT_EQ(ConsoleGlyphs(5, 3, 1), "┌");  // the box stays
    const char* const rows[5] = {
        " User has the following choices.... ",
        " [Z]ip Up the ones I am missing & send it to me.",
        " [C]ontinue & Send me each missing icon 1 at a time.",
        " [S]end ALL the icons ZIPed into 1 compressed file.",
        " [A]bort.",
    };
    for (int i = 0; i < 5; i++) {
        std::string row = rows[i];
        EXPECT_EQ(ConsoleGlyphs(16 + i, 1, (int)row.size() + 1), row + " ") << "row " << 16 + i;
        if (i == 0) {
            EXPECT_TRUE(ConsoleColoured(16, 1, (int)row.size(), 14, 0));
            continue;
        }
        EXPECT_TRUE(ConsoleColoured(16 + i, 1, 2, 14, 0));
        EXPECT_TRUE(ConsoleColoured(16 + i, 3, 1, 15, 0)) << "row " << 16 + i;
        EXPECT_TRUE(ConsoleColoured(16 + i, 4, (int)row.size() - 3, 14, 0));
    }
    EXPECT_EQ(CurrentConsoleColour(), std::make_pair(7, 0));
}

// Runs a closing screen while the caller waits for its last line and then
// presses a key; gives everything sent.
template <typename Screen>
std::string RunClosingScreen(CallerLine& line, Screen screen, const std::string& key) {
    std::string sent;
    std::thread caller([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sent.find("|#|#|#" + LineEnd) == std::string::npos && std::chrono::steady_clock::now() < until)
            sent += line.Sent();
        // The door only counts a key pressed once it waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        line.Type(key);
    });
    screen();
    caller.join();
    return sent;
}

std::string ClosingScreenText(const std::string& first, const std::string& message1, const std::string& message2,
                              const std::string& bbsName, const std::string& credits) {
    return LineEnd + first + LineEnd + "!|1BDC0K02008004000F0F080700000F070000DC" + LineEnd + "!|1U271Q00000000<>" +
           message1 + "<>" + LineEnd + "!|1U292900000000<>" + message2 + "<>" + LineEnd +
           "!|1BDC1402008004000F0F080700000F070000DC|Y07000100" + LineEnd + "!|1U284300000000<>" + bbsName + "<>" +
           "!|1BDC0F02008004000F0F080700000F070000DC|Y02000400" + LineEnd + "!|1U255700000000<>" + credits + "<>" +
           LineEnd + "!|Y00000100|1B5K0K0201FA03000F0F080700040F0700005K|1U603000000000<>Continue<>^M" + LineEnd +
           "!|1B5K0C02008003000F0F080700000F0700005K|Y02000400" + LineEnd +
           "!|1U613R00000000<>RIP graphics bought to you by:<>|#|#|#" + LineEnd;
}

// The credits label's text, checked for what it must and must not hold.
std::string CreditsIn(const std::string& sent) {
    const std::string start = "!|1U255700000000<>";
    size_t at = sent.find(start);
    if (at == std::string::npos) return "";
    at += start.size();
    std::string credits = sent.substr(at, sent.find("<>", at) - at);
    EXPECT_TRUE(PlainRipText(credits)) << credits;
    EXPECT_NE(credits.find("Talvire"), std::string::npos) << credits;
    EXPECT_NE(credits.find(TalvireVersionText), std::string::npos) << credits;
    EXPECT_LE(credits.size(), 40u);
    return credits;
}

using ClosingScreen = CallerLine;

TEST_F(ClosingScreen, AllPresentDrawsOverTheSceneAndWaitsForAnyKey) {
    Session.BbsName = "The Test BBS";
    ConsoleLocate(2, 2);
    ConsolePrint("status");
    std::string sent = RunClosingScreen(*this, ShowAllPresentScreen, "x");
    EXPECT_EQ(sent, ClosingScreenText("!|1K|1BDW46020PWG04000F0F080700000F070000DW|Y00000100|1U1X1K00000000<><>",
                                      "You have all the Icons needed for this Door at this time.",
                                      "Thanks for using the Talvire.", "The Test BBS", CreditsIn(sent)));
    EXPECT_EQ(Sent(), "");  // the key ends it and nothing follows
    EXPECT_EQ(ConsoleGlyphs(2, 2, 6), "status");  // nothing on the console
    EXPECT_EQ(ConsoleCursorColumn(), 8);
}

TEST_F(ClosingScreen, DecompressClearsFirstAndTakesTheContinueButtonsReturn) {
    Session.BbsName = "";
    std::string sent = RunClosingScreen(*this, ShowDecompressScreen, "\r");
    EXPECT_EQ(sent, ClosingScreenText("!|1K|*|1BDW46020PWG04000F0F080700000F070000DW|Y00000100|1U1X1K00000000<><>",
                                      "You will need to drop to DOS, decompress your icons, and",
                                      "put them in your icons directory.", "", CreditsIn(sent)));
    EXPECT_EQ(Sent(), "");
}

}  // namespace
