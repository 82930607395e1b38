// The missing-icons choice screen: a panel over the lower part of the scan
// status scene with the number of missing icons and four buttons, and the
// same four choices under the status box on the sysop's console.  It only
// draws; the scan reads the caller's key and acts on it.
#include <string>

#include "platform.h"
#include "screens.h"
#include "session.h"

static void SendLine(const std::string& line) { TransmitText(line + Session.LineEnd); }

// The buttons' hot keys ("2B", "1V", "2I", "1T") are the MegaNum forms of
// the character codes of S, C, Z and A; a click sends the letter.
static void SendChoicePanel() {
    HoldTransmissions();  // the panel in one write
    TransmitText(Session.LineEnd + "!|1B0000020PWG03040F0B010900000F07000000|1U0A3UHH690000<><>" +
                 Session.LineEnd);
    SendLine("!|1B00000200M802040F080F0700000F07000000|1U0G3YHA630000<><>|c04|Y00000100");
    SendLine("!|@0P45TALVIRE detects that you are missing " + Session.MissingText + " icons. You now have the");
    SendLine("!|@0P4Ffollowing choices...|1B00000201EQ03000F0B010300020407000000");
    SendLine("!|1U435NFW5Z2B00<>Send ALL the icons ZIPped into one compressed file.<>S");
    SendLine("!|1U4I52FV5E1V00<>Continue & Send me each missing icon 1 at a time.<>C");
    SendLine("!|1U5E4HFV4T2I00<>ZIP up the ones I am missing & send it to me.<>Z");
    SendLine("!|1U0O5O3O5Y1T00<>Abort<>A|#|#|#");
    ReleaseTransmissions();
}

// Below the status box, which stays on the screen.
static void WriteLocalChoices() {
    struct LocalChoice {
        const char* code;
        const char* line;
    };
    static const LocalChoice choices[4] = {
        {"Z", " [ ]ip Up the ones I am missing & send it to me."},
        {"C", " [ ]ontinue & Send me each missing icon 1 at a time."},
        {"S", " [ ]end ALL the icons ZIPed into 1 compressed file."},
        {"A", " [ ]bort."},
    };
    ConsoleColour(14, 0);
    ConsoleLocate(16, 1);
    ConsolePrintLine(" User has the following choices.... ");
    for (int i = 0; i < 4; i++) {
        ConsoleLocate(17 + i, 1);
        ConsolePrintLine(choices[i].line);
    }
    ConsoleColour(15, 0);
    for (int i = 0; i < 4; i++) {
        ConsoleLocate(17 + i, 3);
        ConsolePrint(choices[i].code);
    }
    ConsoleColour(7, 0);
}

void ShowMissingChoices() {
    SendChoicePanel();
    WriteLocalChoices();
}
