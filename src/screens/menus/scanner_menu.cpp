// The icon scanner menu of one door, and the door-information panel shown
// above the scan.
#include <string>

#include "callerlink.h"
#include "faults.h"
#include "menus.h"
#include "platform.h"
#include "rip.h"
#include "scan.h"
#include "screens.h"
#include "session.h"
#include "toolbox.h"
#include "version.h"

static void ShowScannerMenuLocally() {
    ConsoleClear();
    ConsolePrintLine("");
    ConsolePrintLine(" Users is at the Icon Scanner Menu.");
    ConsolePrintLine(" The Choices are [S]can for icons then send them");
    ConsolePrintLine("                 [D]ownload all the icons in ZIP format");
    ConsolePrintLine("                 [Q]uit to Main Menu");
    ConsolePrintLine("");
    ConsolePrint(" Enter a choice:");
}

// The credits label may hold no RIPscrip-special character ("|", "<>", "\").
static std::string CreditsText() {
    return std::string("Talvire icon scanner version ") + TalvireVersionText;
}

static void SendScannerMenuScene() {
    static const char* const sceneLines[] = {
        "!|1K|*|w0015271610|c0F|W00|=00000001|R0607HR8F|S0809|B0H0EHG87",
        "!|1BB40U0200M803010F0F080700000F070000B4|Y01000300",
        "!|1U3F0Q00000000<>Icon Scanner<>|1BDW4Q0200M804010F0F080700000F070000DW",
        "!|1U1Y1U00000000<><>|c00|Y00000100",
        "!|@2J24To uses this Door you will need the icons.  Your choices",
        "!|@2J2Eare below.  You can have the Icon Scanner send you all",
        "!|@2J2Othe icons needed for this Door in one compressed ZIP file,",
        "!|@2J2Yor the Icon Scanner can scan your system for the icons you",
        "!|@2J38do not have and then send them to you one at a time and",
        "!|@2J3Iput them in your icons directory, all automatically.",
        "!|1BBO0K0201F603000F0F0807000204070000BO",
        "!|1U374000002B00<>Scan hard for any missing icons, then send them<>S",
        "!|1U384Z00001W00<>Download all the icons for this game in ZIP format<>D|S0808",
        "!|B256OGH74|BFY1YGH71|BEM0QF11P|B3Q1NF11P",
        "!|1B6Y0F0201F603000F0F08070002040700006Y",
        "!|1U5F5X00002900<>Quit back to main menu<>Q",
        "!|1BB40A0200M802000F0F0807000004070000B4|Y02000400",
    };
    HoldTransmissions();  // the scene in one write
    for (const char* line : sceneLines) TransmitText(line + Session.LineEnd);
    TransmitText("!|1U397F00000000<>" + CreditsText() + "<>" + Session.LineEnd);
    TransmitText("!|B3F7REM7U|BEF7HEN7T|#|#|#" + Session.LineEnd);
    ReleaseTransmissions();
}

int16_t ScannerMenu() {
    for (;;) {
        ShowScannerMenuLocally();
        SendScannerMenuScene();
        std::string key = GetKey();
        if (key == "S") {
            HoldTransmissions();  // the scene and the panel in one write
            ShowStatusScene();
            ShowDoorInfo();
            ReleaseTransmissions();
            ScanIcons();
            return 0;
        }
        if (key == "D") {
            DeliverIcons("S");
            ShowDecompressScreen();
            return -1;
        }
        if (key == "Q") return 0;
    }
}

// Up to four lines of the door's information file into the slots; slots
// the file does not reach keep the text of the door shown before.
static void ReadDoorInfoLines() {
    if (!FileExists(Session.DoorInfotxt)) return;
    TextFile file;
    OpenTextForReading(file, Session.DoorInfotxt, LocDoorInfo);
    for (int slot = 1; slot <= 4 && !TextAtEnd(file, LocDoorInfo); slot++) {
        Session.DoorInfoLines[slot] = ReadTextLine(file, LocDoorInfo);
    }
    CloseTextFile(file);
}

void ShowDoorInfo() {
    ConsolePrintLine("");
    ConsolePrintLine("   DoorInfotxt$=" + Session.DoorInfotxt);
    ReadDoorInfoLines();
    const std::string& end = Session.LineEnd;
    HoldTransmissions();  // the panel in one write
    TransmitText(end + "!|1B0000020PWG03000F0B010900000F07000000|1U0A6GHI8V0000<><>" + end);
    TransmitText("!|1B00000200M802000F080F0700000F07000000|1U0H6NH98M0000<><>" + end);
    TransmitText("!|1B00000206JK00000F080F0700080F07000000" + end);
    // The BBS name's label has no line end: the next label follows at once.
    TransmitText("!|1U0O6SH2720000<>" + Session.BbsName + "<>");
    TransmitText("!|1U0O74H27E0000<>" + Session.DoorInfoLines[1] + "<>" + end);
    TransmitText("!|1U0O7GH27Q0000<>" + Session.DoorInfoLines[2] + "<>" + end);
    TransmitText("!|1U0O7SH2820000<>" + Session.DoorInfoLines[3] + "<>" + end);
    TransmitText("!|1U0O84H28E0000<>" + Session.DoorInfoLines[4] + "<>" + end);
    ReleaseTransmissions();
}
