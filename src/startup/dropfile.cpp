// DOOR.SYS, the drop file the BBS writes for the caller: who is calling,
// on which port, at what speed, with what security level and time left.
#include <cstdlib>
#include <string>

#include "faults.h"
#include "platform.h"
#include "session.h"
#include "startup.h"
#include "toolbox.h"

[[noreturn]] static void HaltNotDoorSys() {
    SoundEffect(7);
    ConsolePrintLine("");
    ConsolePrintLine("");
    ConsoleColour(10, 0);
    ConsolePrintLine(" QOR only supports DOOR.SYS drop files at this time");
    ConsolePrintLine(" Double check what drop file you specfied in the SETUP program, QORSETUP.");
    HaltWithCode("XD001");
}

[[noreturn]] static void HaltNoDropFile() {
    SoundEffect(6);
    ConsoleColour(12, 0);
    ConsolePrintLine("");
    ConsolePrintLine(" Can't locate Drop File!");
    ConsoleColour(14, 0);
    ConsolePrint(" QOR is looking for ");
    ConsoleColour(11, 0);
    ConsolePrintLine(Session.DropFilePath);
    HaltWithCode("XD002");
}

// On a Wildcat multi-node BBS each node has its own directory, named by
// DropFileDir with the node number right after it (C:\WC\NODE + 2).
std::string DropFileLocation(const std::string& dropFileDir, const std::string& wildcatNode) {
    return dropFileDir + wildcatNode + "\\DOOR.SYS";
}

static std::string FindDropFilePath() {
    if (IsWildcatMultiNode(Session.BbsType, Session.MultiNodeFlag)) {
        const char* node = std::getenv("WCNODEID");
        Session.WildcatNode = node ? node : "";
        return DropFileLocation(Session.DropFileDir, Session.WildcatNode);
    }
    return DropFileLocation(Session.DropFileDir, "");
}

// Exactly twenty lines; a shorter file ends the program (input past end).
static void ReadDropLines() {
    TextFile file;
    OpenTextForReading(file, Session.DropFilePath, LocDropFile);
    for (int n = 1; n <= DropLineCount; n++) Session.DropLines[n] = ReadTextLine(file, LocDropFile);
    CloseTextFile(file);
}

void ReadDropFile() {
    if (Session.DropFileType != "DOORSYS") HaltNotDoorSys();
    Session.DropFilePath = FindDropFilePath();
    if (!FileExists(Session.DropFilePath)) HaltNoDropFile();
    ReadDropLines();

    Session.CallerName = Session.DropLines[10];
    Session.MinutesLeft = NumberToInt32(ReadNumber(Session.DropLines[19]), LocDropFile);
    Session.CallerSecurity = NumberToInt32(ReadNumber(Session.DropLines[15]), LocDropFile);

    // The time left is only shown to the sysop; the door never enforces it.
    ConsolePrintLine(" User's Time From DoorSys =" + SignedNumberForm(Session.MinutesLeft));
    ConsolePrintLine(Session.CallerName);
    TickDelay(11);

    Session.ConnectSpeedText = Session.DropLines[2];
}
